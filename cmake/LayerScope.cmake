# qv_layer_scope(<target> <room>)
# Gives a layer's library an include scope of its own: a folder of the build tree that holds
# only a link named after the room, pointing at src/<room>. Includes are written
# "room/File.h"; a library sees its own room and, through the libraries it links, the rooms
# below it, so an include from a room above fails to build.
set(QV_SCOPE_DIR ${CMAKE_BINARY_DIR}/scope)

function(qv_layer_scope target room)
    set(scope ${QV_SCOPE_DIR}/${room})
    file(MAKE_DIRECTORY ${scope})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${room} ${scope}/${room} SYMBOLIC)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${scope})
    else()
        target_include_directories(${target} PUBLIC ${scope})
    endif()
endfunction()
