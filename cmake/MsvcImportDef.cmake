# Writes what quorvel.lib, the import library for Microsoft's toolchain, is made from (cmake -P):
#   -DEXPORTS=<src/api/quorvel.def> -DDEF=<definition to write> -DALIASES=<assembly to write>
#   -DPREFIX=<the C symbol prefix: _ on i686, empty on x64>
# The definition names every export under its own name (the export table's second names are
# exports of their own); llvm-dlltool makes the import objects from it. The two sends are
# exported under their C++ (Itanium) names only, which neither C nor Microsoft's C++ compiler
# can declare: the assembly gives each a C name, QvSendPassthroughCommand[WhileLocked], as weak
# externals that alias the import's symbols (the call's and the __imp_ pointer's), so that the
# DLL's export table stays as it is. @feat.00 marks the object as SafeSEH-compatible for i686
# linkers (it holds no code).
foreach(var EXPORTS DEF ALIASES PREFIX)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "MsvcImportDef.cmake: ${var} is not set")
    endif()
endforeach()
file(STRINGS ${EXPORTS} _lines)
set(_def "LIBRARY quorvel.dll\nEXPORTS\n")
set(_aliases "    .def @feat.00; .scl 3; .type 0; .endef\n    .globl @feat.00\n.set @feat.00, 1\n")
foreach(_line IN LISTS _lines)
    if(NOT _line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
        continue()
    endif()
    set(_name ${CMAKE_MATCH_1})
    string(APPEND _def "    ${_name}\n")
    if(_name MATCHES "^_ZN2tq7quorvel[0-9]+(SendPassthroughCommand[A-Za-z]*)E")
        foreach(_import "" "__imp_")
            set(_alias ${_import}${PREFIX}Qv${CMAKE_MATCH_1})
            string(APPEND _aliases "    .weak ${_alias}\n    .set ${_alias}, ${_import}${PREFIX}${_name}\n")
        endforeach()
    endif()
endforeach()
file(WRITE ${DEF} "${_def}")
file(WRITE ${ALIASES} "${_aliases}")
