// scanctl as a person meets it: where it runs from, what its messages say, and how it checks a
// document. Each test runs scanctl.exe in a process of its own.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostProgramFixture.h"

namespace {

using qv::test::LineCount;
using qv::test::Outcome;

// Starts scanctl.exe as a child process and compares its exit code, stdout and stderr with the
// wording a user should see. Tests write their input into the fixture's work folder, name it on
// the command line and check the Outcome; a copy laid out by FolderWith is started by its full
// path instead. A controller's configuration outlives the process that deployed it, so later runs
// in a test build on earlier ones and their order matters. Exit code 1 stands for a failed command
// or check, 2 for a usage error.
class ScanctlForPeople : public qv::test::HostProgramTest {
protected:
    // The arguments go over as one command line, so callers put their own quotation marks around
    // paths.
    Outcome Run(const std::string& arguments) const { return RunProgram("scanctl.exe", arguments); }

    // A folder of the work folder holding copies of these files of the build's bin folder.
    std::string FolderWith(const std::string& name, const std::vector<std::string>& files) const {
        const std::string folder = work_.File(name);
        // For a folder that exists the call fails and changes nothing, so a second FolderWith of
        // the same name adds its files to those already there. The test of the missing import
        // completes bin in two steps this way.
        CreateDirectoryA(folder.c_str(), nullptr);
        for (const std::string& file : files) {
            // FALSE lets the copy replace a file of that name. EXPECT is needed here: ASSERT
            // returns without a value, which a function returning a string cannot do.
            EXPECT_TRUE(CopyFileA((Folder() + file).c_str(), (folder + "\\" + file).c_str(), FALSE)) << file;
        }
        return folder;
    }

    // The system's text of an error, as scanctl shows it.
    static std::string SystemText(DWORD code) {
        char buffer[512];
        // The text is asked of the system because it depends on the language of Windows. Inserts
        // are ignored since no arguments are given for placeholders such as %1. On failure n is 0
        // and the result is the bare number, as in "error 126: ".
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                 sizeof buffer, nullptr);
        while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' ')) --n;
        // By now n leaves out the line end and blanks that close a system text, so a parenthesis
        // can follow directly in an expected message.
        return "error " + std::to_string(code) + ": " + std::string(buffer, n);
    }
};

// The unwinder's DLL is named after the architecture's exception model.
const std::vector<std::string> Runtime = {sizeof(void*) == 8 ? "libgcc_s_seh-1.dll" : "libgcc_s_dw2-1.dll",
                                          "libstdc++-6.dll", "libwinpthread-1.dll", "libssp-0.dll"};

// The release's layout: scanctl.exe alone in tools\, the library in ..\bin. Every command runs
// from there, also those that load the framework in scanctl's own process (doc fetch, send),
// whose runtime DLLs lie beside the framework and nowhere near scanctl.
TEST_F(ScanctlForPeople, RunsFromToolsBesideBinAndNamesAMissingImport) {
    const std::string tools = FolderWith("tools", {"scanctl.exe"});
    const std::string scanctl = tools + "\\scanctl.exe";
    const Outcome none = RunPath(scanctl, "--target plc period set 5");
    EXPECT_EQ(none.code, 1u);
    EXPECT_NE(none.err.find("quorvel.dll is neither beside scanctl.exe"), std::string::npos) << none.err;

    // The library needs no local engine library beside it.
    const std::string bin = FolderWith("bin", {"quorvel.dll", Runtime[0], "libwinpthread-1.dll", "libssp-0.dll"});
    const Outcome missing = RunPath(scanctl, "--target plc period set 5");
    EXPECT_EQ(missing.code, 1u);
    EXPECT_EQ(missing.err, "scanctl: period set: cannot load " + bin + "\\quorvel.dll (" + SystemText(126) +
                               "): it imports libstdc++-6.dll, which is neither beside it nor in the system folder\n");

    FolderWith("bin", {"libstdc++-6.dll"});
    EXPECT_EQ(RunPath(scanctl, "--target plc period set 5").out, "Scan period 5 set on plc.\n");
    const std::string fetched = work_.File("fetched.xml");
    const Outcome fetch = RunPath(scanctl, "--target plc doc fetch \"" + fetched + "\"");
    EXPECT_EQ(fetch.code, 0u) << fetch.err;
    EXPECT_EQ(qv::test::ReadAll(fetched), Configuration(u"plc"));
    const std::string bytes = work_.Write("command.xml", qv::test::Document(""));
    const Outcome send = RunPath(scanctl, "--target plc send 99 \"" + bytes + "\"");
    EXPECT_EQ(send.code, 0u) << send.err;
}

// Statuses of the stand-in by name with their meaning, and a hint where one helps.
TEST_F(ScanctlForPeople, StatusesAreNamedAndHinted) {
    const std::string longName(60, 'x');
    const Outcome store = Run("--target " + longName + " period set 5");
    EXPECT_EQ(store.code, 1u);
    // rfind with position 0 can match at the start alone, so this tests a prefix; what follows the
    // store's path is left open.
    EXPECT_EQ(store.err.rfind("scanctl: period set: SimStatusStoreUnreadable (0x80DE0108), reported by the stand-in "
                              "controller: the controller's file in the store cannot be read or written\n"
                              "scanctl: hint: the stand-in keeps each controller in a file of the folder that "
                              "QUORVEL_SIM_STORE names (" +
                                  store_.Path() + ")",
                              0),
              0u)
        << store.err;

    // A controller without a configuration counts 0 faults, and the bracketed note says why the
    // number is 0.
    const Outcome count = Run("--target fresh faults count");
    EXPECT_EQ(count.out,
              "0 configured faults on fresh (fresh holds no configuration yet: a change such as 'period set' or "
              "'fault add' deploys one).\n");

    // The work folder holds no DeploymentFramework folder, so the framework cannot load from here
    // on. That is why this step comes last: the runs above need the framework.
    qv::test::SetSharedDir(registry_, std::wstring(work_.Path().begin(), work_.Path().end()));
    const Outcome unloaded = Run("--target plc faults list");
    EXPECT_EQ(unloaded.code, 1u);
    const std::string module = work_.Path() + "\\DeploymentFramework\\tqdp_host_end.dll";
    EXPECT_NE(unloaded.err.find("scanctl: hint: the deployment framework is looked for at " + module +
                                " (shared directory " + work_.Path() +
                                ", from the registry value TQSHAREDDIR of "
                                "HKLM\\Software\\Corvane\\Common\\Installer (32-bit view) or its defaults); there is "
                                "no such file\n"),
              std::string::npos)
        << unloaded.err;
}

// What a command did, where the library's status alone cannot tell.
TEST_F(ScanctlForPeople, MessagesSayWhatWasDone) {
    // Child processes inherit this variable, so none of the runs below needs --target.
    SetEnvironmentVariableA("SCANCTL_TARGET", "plc");
    // Gives plc a configuration with fault 5. The first row then asks for a code that is absent,
    // the second for one that is present; both exit with 0 and differ in their text alone.
    ASSERT_EQ(Run("fault add 5 1 2 3 4").code, 0u);
    const struct {
        const char* arguments;
        const char* out;
    } rows[] = {
        {"fault remove 99", "No fault configuration 99 on plc; nothing changed.\n"},
        {"fault remove 5", "Fault configuration 5 removed on plc.\n"},
        {"unforce Mod1/AI0", "Release of Mod1/AI0 sent; a variable that was not forced stays as it was.\n"},
    };
    for (const auto& row : rows) {
        const Outcome outcome = Run(row.arguments);
        EXPECT_EQ(outcome.code, 0u) << row.arguments << "\n" << outcome.err;
        EXPECT_EQ(outcome.out, row.out) << row.arguments;
    }
    // "forces clear" takes effect at once even between begin and apply, while "period set" waits
    // for the transaction. The message has to say so, or a reader would take the release for part
    // of transaction 1.
    const std::string batch = work_.Write("mixed.txt", "begin\nforces clear\nperiod set 5\napply\n");
    const Outcome mixed = Run("batch \"" + batch + "\"");
    EXPECT_EQ(mixed.code, 0u) << mixed.err;
    EXPECT_NE(mixed.out.find("All forces released on plc (at once, not in transaction 1).\n"), std::string::npos)
        << mixed.out;
    // A batch prints one object for each command, so the one for "forces clear" is looked for
    // inside the whole output; atOnce carries what the plain text says in brackets.
    EXPECT_NE(Run("--json batch \"" + batch + "\"")
                  .out.find("\"command\":\"forces clear\",\"target\":\"plc\",\"status\":0,\"atOnce\":true"),
              std::string::npos);
}

// A byte-order mark starts a batch file as editors write it; bytes that are not text are shown
// escaped, never as they are.
TEST_F(ScanctlForPeople, BatchFilesWithAMarkOrBinaryBytes) {
    // If the three bytes of the mark were kept, the first word would not be "period" and the
    // command would be unknown. A carriage return that was kept would likewise spoil the number 7.
    const std::string marked = work_.Write("marked.txt", "\xEF\xBB\xBFperiod set 7\r\nproperties\r\n");
    const Outcome ok = Run("--target plc batch \"" + marked + "\"");
    EXPECT_EQ(ok.code, 0u) << ok.err;
    EXPECT_EQ(ok.out.rfind("Scan period 7 set on plc.\n", 0), 0u) << ok.out;

    // The length is given because a zero byte lies inside the data. The 9 bytes end with z, so the
    // file has no line end and its last line must be read all the same.
    const std::string binary = work_.Write("binary.bin", std::string("\x01\x1B[2J\xFF\xFE\x00z\n", 9));
    const Outcome bad = Run("--target plc batch \"" + binary + "\"");
    EXPECT_EQ(bad.code, 2u);
    // The doubled backslashes stand for the visible text \x01, not for the byte. Shown raw, the
    // sequence ESC [2J would clear a terminal.
    EXPECT_NE(bad.err.find("binary.bin:1: unknown command '\\x01\\x1B[2J\\xFF\\xFE\\x00z'"), std::string::npos)
        << bad.err;
    EXPECT_EQ(LineCount(bad.err), 1u);
    // The last character is the line end and is left out. For an empty stderr the length wraps to
    // the largest size, substr gives an empty string and the loop does nothing; the line count
    // above reports that case.
    for (char c : bad.err.substr(0, bad.err.size() - 1)) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(static_cast<unsigned char>(c));
    }
}

// With --json, every outcome is one object, usage errors too; "command" is what was typed.
TEST_F(ScanctlForPeople, JsonForUsageErrorsAndFailedChecks) {
    const std::string broken = work_.Write("broken.xml", "<CEConfig>\n  <Property Name=\"CPUBasePeriod\">5</Prop");
    // Holds the path as it is; the loop below does the escaping. Should the file read back empty,
    // the expected text lacks the path and the last row fails.
    const std::string escaped = qv::test::ReadAll(broken).empty() ? "" : broken;
    std::string file;
    // JSON writes a backslash as two, so C:\a becomes C:\\a. A Windows path cannot hold a
    // quotation mark, so nothing else is escaped here.
    for (char c : escaped) file += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // "command" is null when no command was recognised. A failed document check has a null status
    // instead, since no library status belongs to it, and exits with 1 where the usage errors exit
    // with 2.
    const struct {
        std::string arguments;
        std::string out;
        DWORD code;
    } rows[] = {
        {"--json --target plc period set x",
         "{\"command\":\"period set\",\"error\":\"malformed PERIOD 'x' (an unsigned 32-bit number)\"}\n", 2},
        {"--json frobnicate",
         "{\"command\":null,\"error\":\"unknown command 'frobnicate' (scanctl --help lists the commands)\"}\n", 2},
        {"--json --target plc forcing on",
         "{\"command\":\"forcing on\",\"target\":\"plc\",\"status\":0,\"enabled\":true}\n", 0},
        {"--json doc check \"" + broken + "\"",
         "{\"command\":\"doc check\",\"status\":null,\"error\":\"" + file +
             ":2:35: not well-formed (unclosed token)\",\"file\":\"" + file +
             "\",\"line\":2,\"column\":35,\"reason\":\"not well-formed (unclosed token)\",\"wellFormed\":false}\n",
         1},
    };
    for (const auto& row : rows) {
        const Outcome outcome = Run(row.arguments);
        EXPECT_EQ(outcome.code, row.code) << row.arguments;
        EXPECT_EQ(outcome.out, row.out) << row.arguments;
    }
}

// Help tells units and groups; a missing argument is named; --version names both versions.
TEST_F(ScanctlForPeople, HelpAndVersion) {
    const struct {
        const char* arguments;
        const char* part;
        DWORD code;
    } rows[] = {
        {"doc --help", "  doc check [--strict] FILE", 0},
        {"mode --help", "usage: scanctl [--target NAME] [--json] mode set MODE\n", 0},
        {"mode", "usage: scanctl [--target NAME] [--json] mode set MODE\n", 2},
        {"doc", "scanctl: doc: 'doc' is the first word of a command (usage above)\n", 2},
        {"period set --help", "in the engine's unit, as the controller defines it", 0},
        {"fault add --help", "meaning and units are as the controller defines them", 0},
        {"--target plc period set", "missing argument PERIOD", 2},
        {"--target plc fault add 1 2 3", "missing argument SAMPLETIME", 2},
        {"--target plc forcing", "missing argument on|off", 2},
    };
    for (const auto& row : rows) {
        const Outcome outcome = Run(row.arguments);
        EXPECT_EQ(outcome.code, row.code) << row.arguments;
        EXPECT_NE((outcome.out + outcome.err).find(row.part), std::string::npos) << row.arguments << "\n"
                                                                                 << outcome.out << outcome.err;
    }
    const Outcome version = Run("--version");
    EXPECT_EQ(version.code, 0u) << version.err;
    const std::size_t end = version.out.find('\n');
    ASSERT_NE(end, std::string::npos);
    // "scanctl 1.0.0 x64": the version and the architecture, the library's the same.
    const std::string own = version.out.substr(8, end - 8);
    const std::string architecture = sizeof(void*) == 8 ? " x64" : " x86";
    EXPECT_EQ(version.out.rfind("scanctl ", 0), 0u);
    EXPECT_EQ(own.substr(own.size() - 4), architecture) << version.out;
    EXPECT_EQ(version.out.substr(end + 1), "quorvel.dll " + own + " (" + Folder() + "quorvel.dll)\n");
    EXPECT_NE(own.substr(0, own.size() - 4), "unknown");
}

// doc check: not well-formed with line and column and the parser's reason; with --strict every
// thing that the reader ignores or reads otherwise, at its position; exit 0 only when clean.
TEST_F(ScanctlForPeople, DocCheckSaysWhatTheReaderMakesOfADocument) {
    const struct {
        const char* name;
        std::string text;
        DWORD code;
        const char* line;  // in stdout or stderr, after the file's name
    } rows[] = {
        {"clean.xml", qv::test::Document("\t<Property Name=\"CPUBasePeriod\">5</Property>\n"), 0,
         ": well-formed, and the library's reader reads it; nothing that it ignores or reads as something else.\n"},
        {"other.xml", "<Other/>", 1,
         ":1:1: root element <Other> is not CEConfig: the reader reads nothing of the document\n"},
        {"period.xml", "<CEConfig><Property Name=\"CPUBasePeriod\">abc</Property></CEConfig>", 1,
         ":1:11: CPUBasePeriod 'abc' is not an unsigned number: the reader reads 0\n"},
        {"unknown.xml", "<CEConfig>\n<Setting/></CEConfig>", 1,
         ":2:1: element <Setting> is not read (CEConfig holds Property, Variable and FaultConfigurations)\n"},
        {"fault.xml",
         "<CEConfig><FaultConfigurations><Fault><Property Name=\"Code\">1</Property></Fault></FaultConfigurations>"
         "</CEConfig>",
         1,
         ":1:32: a Fault without Level, FailureThreshold, SampleTime, AfterLevel: the reader takes what is missing "
         "from the fault before it (0 for the first)\n"},
        {"range.xml", "<CEConfig><Property Name=\"CPUBasePeriod\">99999999999</Property></CEConfig>", 1,
         ":1:11: CPUBasePeriod '99999999999' is out of range: the reader refuses the document\n"},
    };
    for (const auto& row : rows) {
        const std::string file = work_.Write(row.name, row.text);
        const Outcome outcome = Run("doc check --strict \"" + file + "\"");
        EXPECT_EQ(outcome.code, row.code) << row.name << "\n" << outcome.out << outcome.err;
        EXPECT_NE((outcome.out + outcome.err).find(file + row.line), std::string::npos) << row.name << "\n"
                                                                                        << outcome.out << outcome.err;
    }
    // Without --strict a document that the reader reads passes, and the count says what --strict adds.
    const Outcome plain = Run("doc check \"" + work_.File("other.xml") + "\"");
    EXPECT_EQ(plain.code, 0u);
    EXPECT_NE(plain.out.find("; 1 thing that it ignores or reads as something else: doc check --strict lists them.\n"),
              std::string::npos)
        << plain.out;
}

// Each rejection says its own reason, at its own position.
TEST_F(ScanctlForPeople, DocCheckRejectionsGiveTheirReason) {
    const std::string rows[][2] = {
        {"truncated.xml", "<CEConfig><Property Name=\"CPUBasePeriod\">5</Prop"},
        {"empty.xml", ""},
        {"binary.xml", std::string("\x00\x01\x02\xFF", 4)},
        {"entity.xml", "<CEConfig><Property Name=\"CPUBasePeriod\">&period;</Property></CEConfig>"},
    };
    std::set<std::string> reasons;
    for (const auto& row : rows) {
        const std::string file = work_.Write(row[0], row[1]);
        const Outcome outcome = Run("doc check \"" + file + "\"");
        EXPECT_EQ(outcome.code, 1u) << row[0];
        EXPECT_EQ(outcome.err.rfind("scanctl: doc check: " + file + ":", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(": not well-formed ("), std::string::npos) << outcome.err;
        EXPECT_EQ(LineCount(outcome.err), 1u) << outcome.err;
        reasons.insert(outcome.err.substr(outcome.err.find("not well-formed")));
    }
    EXPECT_EQ(reasons.size(), 4u) << "every rejection has its own reason";
    // A file that cannot be read or written is a usage error for every doc command.
    EXPECT_EQ(Run("doc check \"" + work_.File("missing.xml") + "\"").code, 2u);
    ASSERT_EQ(Run("--target plc period set 5").code, 0u);
    const Outcome fetch = Run("--target plc doc fetch \"" + work_.File("no-such-folder") + "\\plc.xml\"");
    EXPECT_EQ(fetch.code, 2u) << fetch.err;
    EXPECT_NE(fetch.err.find("cannot write"), std::string::npos) << fetch.err;
    // A file that takes no byte (a full disk) too.
    const Outcome full = Run("--target plc doc fetch Z:\\dev\\full");
    EXPECT_EQ(full.code, 2u) << full.err;
    EXPECT_NE(full.err.find("cannot write 'Z:\\dev\\full' ("), std::string::npos) << full.err;
}

// A hostile document costs the check no more than its length: a document type declaration is
// refused where it starts, by doc check as by the reader behind doc show, and the check goes no
// further; of a million unknown elements the first 1,000 findings are listed and the rest counted.
TEST_F(ScanctlForPeople, DocCheckBoundsHostileDocuments) {
    std::string laughs = "<!DOCTYPE CEConfig [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c) {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) laughs += std::string("&") + static_cast<char>(c - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><CEConfig>&k;</CEConfig>";
    std::string quadratic = "<!DOCTYPE CEConfig [<!ENTITY a \"" + std::string(64 * 1024, 'a') + "\">]><CEConfig>";
    for (int i = 0; i < 100; ++i) quadratic += "<Setting>&a;</Setting>";
    quadratic += "</CEConfig>";
    const std::string rows[][2] = {
        {"laughs.xml", laughs},
        {"quadratic.xml", quadratic},
        {"external.xml",
         "<!DOCTYPE CEConfig [<!ENTITY e SYSTEM \"e.xml\">]><CEConfig><Property Name=\"CPUBasePeriod\">&e;"
         "</Property></CEConfig>"},
    };
    const std::string refused =
        ": a document type declaration (DOCTYPE): the reader refuses every document that has one";
    for (const auto& row : rows) {
        const std::string file = work_.Write(row[0], row[1]);
        for (const char* command : {"doc check --strict", "doc show"}) {
            const Outcome outcome = Run(std::string(command) + " \"" + file + "\"");
            EXPECT_EQ(outcome.code, 1u) << command << " " << row[0];
            EXPECT_EQ(outcome.err, "scanctl: " + std::string(command).substr(0, 9) + ": " + file + ":1:20" + refused +
                                       " (the rest is not checked)\n")
                << command << " " << row[0];
        }
    }

    std::string many = "<CEConfig>";
    for (int i = 0; i < 1000 * 1000; ++i) many += "<x/>";
    many += "<Property Name=\"CPUBasePeriod\">5</Property></CEConfig>";
    const std::string file = work_.Write("many.xml", many);
    const Outcome counted = Run("doc check \"" + file + "\"");
    EXPECT_EQ(counted.code, 0u) << counted.err;
    EXPECT_EQ(counted.out, file +
                               ": well-formed, and the library's reader reads it; 1000000 things that it ignores "
                               "or reads as something else: doc check --strict lists them.\n");
    const Outcome listed = Run("doc check --strict \"" + file + "\"");
    EXPECT_EQ(listed.code, 1u);
    EXPECT_EQ(LineCount(listed.out), 1002u);
    EXPECT_NE(listed.out.find("\n" + file + ":1:4007: element <x> is not read"), std::string::npos);
    EXPECT_NE(listed.out.find("\n" + file + ": ... and 999000 more (the first 1000 are listed)\n" + file +
                              ": well-formed, and the library's reader reads it; 1000000 things"),
              std::string::npos)
        << listed.out.substr(listed.out.size() - 400);
    // The first thing that the reader refuses is named even when it comes after the findings kept.
    std::string late = "<CEConfig>";
    for (int i = 0; i < 1001; ++i) late += "<x/>";
    late += "\n<Property Name=\"CPUBasePeriod\">99999999999</Property></CEConfig>";
    const std::string lateFile = work_.Write("late.xml", late);
    EXPECT_EQ(Run("doc check \"" + lateFile + "\"").err,
              "scanctl: doc check: " + lateFile + ":2:1: CPUBasePeriod '99999999999' is out of range: the reader " +
                  "refuses the document\n");
    const Outcome json = Run("--json doc check \"" + file + "\"");
    EXPECT_NE(json.out.find("\"moreFindings\":999000"), std::string::npos) << json.out.substr(json.out.size() - 200);
}

// Output that cannot be written is a failure, not a success, nor differences found.
TEST_F(ScanctlForPeople, LostOutputIsAFailure) {
    const std::string desired = work_.Write("desired.xml", qv::test::Document(qv::test::Property("CPUBasePeriod", 5)));
    for (const std::string& arguments : {std::string("--help"), "--target plc plan \"" + desired + "\""}) {
        SCOPED_TRACE(arguments);
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read = nullptr, write = nullptr;
        ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
        CloseHandle(read);
        const Outcome outcome = RunPath(Folder() + "scanctl.exe", arguments, write);
        CloseHandle(write);
        EXPECT_EQ(outcome.code, 1u);
        EXPECT_EQ(outcome.err, "scanctl: standard output could not be written: output was lost\n");
    }
    EXPECT_EQ(Run("--help").code, 0u);
    EXPECT_EQ(Run("--target plc plan \"" + desired + "\"").code, 3u);
}

// A name that lost a character to the locale on the command line (the system puts U+FFFD or
// '?' in its place) names no controller or file: refused, with the locale named.
TEST_F(ScanctlForPeople, NamesThatTheLocaleCouldNotMapAreRefused) {
    const std::string desired = work_.Write("desired.xml", qv::test::Document(qv::test::Property("CPUBasePeriod", 5)));
    const struct {
        std::string arguments;
        const char* what;
    } rows[] = {
        {"--target plc-? period set 5", "the target name 'plc-?' holds U+FFFD or '?'"},
        {"--target plc --target plc-? apply \"" + desired + "\"", "the target name 'plc-?'"},
        {"--targets plc-?.txt plan \"" + desired + "\"", "the file name 'plc-?.txt'"},
        {"doc show plc-?.xml", "the file name 'plc-?.xml'"},
        {"--target plc batch plc-?.txt", "the file name 'plc-?.txt'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        const Outcome outcome = Run(row.arguments);
        EXPECT_EQ(outcome.code, 2u);
        EXPECT_NE(outcome.err.find(row.what), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("could not map a character of the command line; no target or file is named so"),
                  std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find("(code page " + std::to_string(GetACP())), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(Configuration(u"plc-?"), "");
    EXPECT_EQ(Configuration(u"plc"), "");
    // The '?' of a long path's prefix is the system's own.
    const Outcome prefixed = Run("doc show \"\\\\?\\" + desired + "\"");
    EXPECT_EQ(prefixed.code, 0u) << prefixed.err;
}

}  // namespace
