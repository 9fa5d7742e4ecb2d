// scanctl.exe against the stand-in framework.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostProgramFixture.h"
#include "TraceFile.h"

namespace {

using qv::test::Call;
using qv::test::LineCount;
using qv::test::Outcome;
using qv::test::ReadAll;

// Runs scanctl.exe as a separate process against a simulated controller framework and checks both
// ends: the exit code, stdout and stderr that a user sees, and what the controller received. Run
// starts the program; Sim(), CallsOf and Configuration then show the calls and the deployed
// document. Exit code 2 stands for bad input, 1 for a failed operation and 0 for success. The
// controllers and the journal of calls outlast a single run within a test, so later commands build
// on earlier ones and the order of the steps matters. The tracing tests derive from this fixture
// and parse the library's trace from stderr or a file.
class Scanctl : public qv::test::HostProgramTest {
protected:
    Outcome Run(const std::string& arguments) const { return RunProgram("scanctl.exe", arguments); }
};

// Bad input: exit code 2, one line on stderr naming the fault, nothing on stdout, nothing sent.
TEST_F(Scanctl, BadInputIsAOneLineUsageError) {
    // File gives a path without creating anything, so the three rows that use it reach a file that
    // does not exist.
    const std::string missing = work_.File("missing.xml");
    const std::string tooLong = work_.Write("long.txt", "period set 1\n" + std::string(5000, 'x') + "\n");
    const std::string unknownLine = work_.Write("unknown.txt", "begin\nperiod set 5\nfrobnicate\napply\n");
    const std::string unbalanced = work_.Write("open.txt", "# never applied\nbegin\nperiod set 5\n");
    const std::string nested = work_.Write("nested.txt", "begin\nbegin\n");
    const std::string orphan = work_.Write("orphan.txt", "apply\n");
    const std::string quote = work_.Write("quote.txt", "force \"Mod1/AI0 --int32 1\n");
    struct Row {
        std::string arguments;
        const char* expected;  // part of the error line
    };
    const Row rows[] = {
        {"", "missing command"},
        {"--target plc frobnicate", "unknown command 'frobnicate'"},
        {"--target plc period set x", "malformed PERIOD 'x'"},
        {"--target plc period set 4294967296", "malformed PERIOD '4294967296'"},
        {"--target plc period set -1", "malformed PERIOD '-1'"},
        {"--target plc period set", "missing argument"},
        {"--target plc period set 1 2", "unexpected argument '2'"},
        {"--target plc fault add 1 2 3", "missing argument"},
        {"--target plc fault add 1 2 3 4 2147483648", "malformed AFTERLEVEL"},
        {"--target plc forcing maybe", "expected on or off"},
        {"--target plc force Mod1/AI0 --int32 1.5", "malformed value '1.5'"},
        {"--target plc force Mod1/AI0 --hex 123", "pairs of hexadecimal digits"},
        {"--target plc force Mod1/AI0 --float 1e39", "32-bit floating-point"},
        {"--target plc force Mod1/AI0 --text 1", "unknown option '--text'"},
        {"--target plc force Mod1/AI0", "expected VAR and a value"},
        {"--target", "--target needs a value"},
        {"--frobnicate properties", "unknown option '--frobnicate'"},
        {"properties", "no target"},
        {"--target plc begin", "batch file"},
        {"doc show \"" + missing + "\"", "cannot open"},
        {"--target plc send 7 \"" + missing + "\"", "cannot open"},
        {"--target plc batch \"" + missing + "\"", "cannot open"},
        {"--target plc batch \"" + tooLong + "\"", "long.txt:2: line longer than 4096 characters"},
        {"--target plc batch \"" + unknownLine + "\"", "unknown.txt:3: unknown command 'frobnicate'"},
        {"--target plc batch \"" + unbalanced + "\"", "open.txt:2: transaction is never applied or cancelled"},
        {"--target plc batch \"" + nested + "\"", "nested.txt:2: begin inside the transaction begun at line 1"},
        {"--target plc batch \"" + orphan + "\"", "orphan.txt:1: apply without begin"},
        {"--target plc batch \"" + quote + "\"", "quote.txt:1: unterminated quotation mark"},
        {"batch \"" + unknownLine + "\"", "unknown.txt:1: begin: no target"},
    };
    for (const Row& row : rows) {
        const Outcome outcome = Run(row.arguments);
        EXPECT_EQ(outcome.code, 2u) << row.arguments << "\n" << outcome.err;
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this is a test for the prefix.
        EXPECT_EQ(outcome.err.rfind("scanctl: ", 0), 0u) << row.arguments << "\n" << outcome.err;
        // A part of the message is looked for, not the whole, so the rest of the wording can
        // change without breaking a row.
        EXPECT_NE(outcome.err.find(row.expected), std::string::npos) << row.arguments << "\n" << outcome.err;
        EXPECT_EQ(LineCount(outcome.err), 1u) << row.arguments << "\n" << outcome.err;
        EXPECT_EQ(outcome.out, "") << row.arguments;
    }
    // One check after the loop covers all rows, because the journal gathers the calls of the
    // separate scanctl processes. A failure here does not tell which row sent something.
    EXPECT_EQ(Sim().JournalCount(), 0) << "a bad line stops the batch before its first line runs";
}

TEST_F(Scanctl, HelpNamesEveryCommandAndTheStatusesOfOne) {
    const Outcome general = Run("--help");
    EXPECT_EQ(general.code, 0u);
    for (const char* command :
         {"mode set", "period set", "properties", "forcing on|off", "force VAR VALUE", "unforce VAR [VALUE]",
          "forces clear", "faults clear [CODE]", "fault add", "fault remove", "faults count", "faults list", "publish",
          "send [--locked]", "doc check", "doc show", "doc checksum", "batch FILE"}) {
        // This is a plain search in the whole text: it proves that the command is listed, not
        // where or with what description.
        EXPECT_NE(general.out.find(command), std::string::npos) << command;
    }
    const Outcome one = Run("faults list --help");
    EXPECT_EQ(one.code, 0u);
    EXPECT_NE(one.out.find("usage: scanctl [--target NAME] [--json] faults list"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("Statuses: StatusOk, StatusFrameworkNotLoaded"), std::string::npos) << one.out;
    EXPECT_NE(Run("properties --help").out.find("StatusNotOnTarget (nothing configured yet)"), std::string::npos);
    // Whole lines: the statuses by their names, a note, a closing remark, or the remark alone.
    const struct {
        const char* command;
        const char* line;
    } lines[] = {
        {"force --help",
         "\nStatuses: StatusOk, StatusFrameworkNotLoaded, StatusFrameworkIncomplete, StatusInvalidArgument (malformed "
         "reference), StatusInvalidRefnum, StatusAssemblyFailure, StatusUnexpected, StatusSerializeFailure, "
         "StatusTargetFailure, or a status reported by the target.\n"},
        {"cancel --help", "\nStatuses: StatusOk, StatusInvalidRefnum.\n"},
        {"doc show --help", "\nStatuses: StatusOk, none (the library's reader runs in scanctl).\n"},
    };
    // Each expected text begins and ends with a newline, so it matches a complete line. A status
    // added to or dropped from the list fails the row.
    for (const auto& line : lines) {
        const Outcome help = Run(line.command);
        EXPECT_NE(help.out.find(line.line), std::string::npos) << line.command << "\n" << help.out;
    }
    EXPECT_EQ(Sim().JournalCount(), 0);
}

// A library failure: exit code 1, stderr names the status and its code; --json gives the object.
TEST_F(Scanctl, ALibraryFailureNamesTheStatus) {
    // Nothing has configured fresh, so the read fails with a status of the library. The number is
    // the status as a signed 32-bit value: -2132869112 is 0x80DF0008.
    const Outcome plain = Run("--target fresh properties");
    EXPECT_EQ(plain.code, 1u);
    EXPECT_EQ(plain.err,
              "scanctl: properties: StatusNotOnTarget (-2132869112)\n"
              "scanctl: hint: fresh holds no configuration yet: a change such as 'period set' or 'fault add' deploys "
              "one\n");
    // A failure in plain form leaves stdout empty, so a script that reads stdout sees no error
    // text as data. With --json the error goes to stdout instead, as an object.
    EXPECT_EQ(plain.out, "");
    const Outcome json = Run("--target fresh --json properties");
    EXPECT_EQ(json.code, 1u);
    EXPECT_EQ(json.out,
              "{\"command\":\"properties\",\"target\":\"fresh\",\"status\":-2132869112,"
              "\"error\":\"StatusNotOnTarget (-2132869112)\",\"hint\":\"fresh holds no configuration yet: a change "
              "such as 'period set' or 'fault add' deploys one\"}\n");
    // A status of the stand-in controller is named, with its meaning.
    const std::string junk = work_.Write("junk.bin", "not a document");
    // The file exists and can be read, so this is no usage error: scanctl passes the bytes on, and
    // the controller is the one that rejects them. Hence exit code 1 and not 2.
    const Outcome send = Run("--target plc send 12 \"" + junk + "\"");
    EXPECT_EQ(send.code, 1u);
    EXPECT_EQ(send.err,
              "scanctl: send: SimStatusMalformedDocument (0x80DE0102), reported by the stand-in controller: the data "
              "is not a well-formed CEConfig document\n");
}

TEST_F(Scanctl, SettingsReachTheControllerAndReadBack) {
    // The variable is set in the test's own process and inherited by the scanctl processes started
    // from it. Runs without --target go to plc1 from here on.
    SetEnvironmentVariableA("SCANCTL_TARGET", "plc1");
    EXPECT_EQ(Run("period set 20000").out, "Scan period 20000 set on plc1.\n");
    // The message alone could claim success, so the controller's own document is looked at too.
    EXPECT_NE(Configuration(u"plc1").find("<Property Name=\"CPUBasePeriod\">20000</Property>"), std::string::npos);
    const Outcome table = Run("properties");
    EXPECT_EQ(table.code, 0u);
    // Settings that the document lacks stay in the table as (not set) and in the object as null,
    // so they cannot be mistaken for the value 0.
    EXPECT_EQ(table.out,
              "Setting            Value\n"
              "base period        20000\n"
              "publishing period  (not set)\n"
              "priority           (not set)\n"
              "power-up mode      (not set)\n");
    const Outcome json = Run("--json properties");
    EXPECT_EQ(json.out,
              "{\"command\":\"properties\",\"target\":\"plc1\",\"status\":0,\"basePeriod\":20000,"
              "\"publishingPeriod\":null,\"priority\":null,\"powerupMode\":null}\n");
    // --target wins over the environment.
    EXPECT_EQ(Run("--target plc2 mode set 3").code, 0u);
    SimControllerState state{};
    // The simulator takes names as 16-bit integers while the literal is char16_t. The two have the
    // same size but are distinct types, hence the cast.
    ASSERT_EQ(Sim().GetControllerState(reinterpret_cast<const std::uint16_t*>(u"plc2"), &state), 0);
    EXPECT_EQ(state.scanMode, 3);
    // Without --target this goes to plc1 again: the option of the run before held for that run
    // alone.
    EXPECT_EQ(Run("publish").code, 0u);
    // The struct is used again after plc2, so the call has to succeed before its fields are read.
    // Otherwise the values of plc2 would be tested.
    ASSERT_EQ(Sim().GetControllerState(reinterpret_cast<const std::uint16_t*>(u"plc1"), &state), 0);
    EXPECT_EQ(state.publishedUpdates, 1u);
}

// Every output of the export set; the priority, a signed setting, shows as signed.
TEST_F(Scanctl, PropertiesShowEverySettingOfTheConfiguration) {
    // The configuration is put in place without scanctl, so values and an order that scanctl would
    // not write itself can be tested. The document starts with the power-up mode, which the table
    // shows last. 4294967295 is the largest unsigned 32-bit value, and -5 read as unsigned would
    // show as 4294967291.
    qv::test::Preload(Sim(), u"plc",
                      qv::test::Document("\t<Property Name=\"IOScanPowerupMode\">2</Property>\n"
                                         "\t<Property Name=\"CPUBasePeriod\">500</Property>\n"
                                         "\t<Property Name=\"NetVarPublishingPeriod\">4294967295</Property>\n"
                                         "\t<Property Name=\"IOScanPriority\">-5</Property>\n"));
    const Outcome table = Run("--target plc properties");
    EXPECT_EQ(table.code, 0u) << table.err;
    EXPECT_EQ(table.out,
              "Setting            Value\n"
              "base period        500\n"
              "publishing period  4294967295\n"
              "priority           -5\n"
              "power-up mode      2\n");
    EXPECT_EQ(Run("--target plc --json properties").out,
              "{\"command\":\"properties\",\"target\":\"plc\",\"status\":0,\"basePeriod\":500,"
              "\"publishingPeriod\":4294967295,\"priority\":-5,\"powerupMode\":2}\n");
}

// The cancelled transaction never reaches the controller; the applied one arrives as one
// deployment carrying its last period.
TEST_F(Scanctl, ABatchFileRunsTransactions) {
    // The file also covers the batch syntax: a comment line, a comment after a command,
    // indentation and a blank line, none of which may disturb the commands around them.
    const std::string batch = work_.Write("session.txt",
                                          "# two transactions\n"
                                          "begin\n"
                                          "  period set 111   # dropped\n"
                                          "cancel\n"
                                          "\n"
                                          "begin\n"
                                          "period set 222\n"
                                          "period set 333\n"
                                          "apply\n"
                                          "properties\n");
    const Outcome outcome = Run("--target plc batch \"" + batch + "\"");
    EXPECT_EQ(outcome.code, 0u) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_NE(outcome.out.find("Transaction 1 begun on plc.\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("Transaction 1 cancelled.\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("Scan period 333 set (in transaction 1).\n"), std::string::npos) << outcome.out;
    // The second transaction is number 1 as well: cancelling the first one freed its number for
    // reuse.
    EXPECT_NE(outcome.out.find("Transaction 1 applied.\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("base period        333\n"), std::string::npos) << outcome.out;
    // The two periods 222 and 333 share one deployment, and the cancelled 111 caused none. The
    // count has to be taken here, before the next batch deploys again.
    EXPECT_EQ(qv::test::CallsOf(Sim(), "AssemblyHostEndPoint.Deploy").size(), 1u);
    EXPECT_EQ(Configuration(u"plc").find(">111<"), std::string::npos);

    const std::string json = work_.Write("json.txt", "begin\nperiod set 5\napply\n");
    // The comparison takes in the whole output, so it fixes one object per line and the order of
    // the fields. For period set the refnum comes before the status, for begin and apply after it.
    EXPECT_EQ(Run("--json --target plc batch \"" + json + "\"").out,
              "{\"command\":\"begin\",\"target\":\"plc\",\"status\":0,\"refnum\":1}\n"
              "{\"command\":\"period set\",\"target\":\"plc\",\"refnum\":1,\"status\":0,\"period\":5}\n"
              "{\"command\":\"apply\",\"target\":\"plc\",\"status\":0,\"refnum\":1}\n");
}

// The first failure stops the file, names its line and drops the open transaction. (A read with
// the transaction's refnum would answer the pending period; the fetch runs at once and fails.)
TEST_F(Scanctl, AFailingLineStopsTheBatchAndCancelsItsTransaction) {
    const std::string batch = work_.Write("fails.txt", "begin\nperiod set 9\ndoc fetch fetched.xml\napply\n");
    const Outcome outcome = Run("--target fresh batch \"" + batch + "\"");
    EXPECT_EQ(outcome.code, 1u);
    // The order matters to a reader: first the file, line and status, then the hint, and last what
    // became of the open transaction.
    EXPECT_EQ(outcome.err, "scanctl: " + batch + ":3: doc fetch: StatusNotOnTarget (-2132869112)\n" +
                               "scanctl: hint: fresh holds no configuration yet: a change such as 'period set' or "
                               "'fault add' deploys one\n" +
                               "scanctl: transaction 1 cancelled\n");
    EXPECT_EQ(Configuration(u"fresh"), "") << "nothing was deployed";
}

TEST_F(Scanctl, DocumentsAreReadAndWrittenByTheLibrary) {
    // The checksum that scanctl gives a document is the one the library gives its assembly.
    ASSERT_EQ(Run("--target plc period set 4242").code, 0u);
    // The assembly is taken from the journal as the controller received it, together with the
    // checksum that the library sent along. That gives an expected value that does not come from
    // doc checksum itself.
    const std::vector<Call> deploys = qv::test::CallsOf(Sim(), "AssemblyHostEndPoint.Deploy");
    ASSERT_EQ(deploys.size(), 1u);
    const std::string sent(deploys[0].data.begin(), deploys[0].data.end());
    const std::string file = work_.Write("sent.xml", sent);
    const Outcome checksum = Run("doc checksum \"" + file + "\"");
    EXPECT_EQ(checksum.code, 0u);
    const std::u16string text = deploys[0].ChecksumText();
    // Copying by iterators narrows each 16-bit character to a char, which keeps the text intact as
    // long as it is ASCII.
    EXPECT_EQ(checksum.out, std::string(text.begin(), text.end()) + "\n");

    // The document holds one of each thing that doc show prints: settings, a forced variable and a
    // fault. The ampersand in the variable's value is escaped here, so the table below shows it as
    // a single character.
    const std::string example = work_.Write(
        "example.xml",
        qv::test::Document("\t<Property Name=\"IOScanPriority\">-5</Property>\n"
                           "\t<Property Name=\"ForcingEnabled\">True</Property>\n"
                           "\t<Variable URL=\"Mod1/AI0\" Enable=\"True\">&amp;!!_A!</Variable>\n"
                           "\t<FaultConfigurations>\n\t\t<Fault>\n"
                           "\t\t\t<Property Name=\"Code\">7</Property>\n\t\t\t<Property Name=\"Level\">2</Property>\n"
                           "\t\t\t<Property Name=\"FailureThreshold\">3</Property>\n"
                           "\t\t\t<Property Name=\"SampleTime\">1000</Property>\n"
                           "\t\t\t<Property Name=\"AfterLevel\">-1</Property>\n"
                           "\t\t</Fault>\n\t</FaultConfigurations>\n"));
    EXPECT_EQ(Run("doc check \"" + example + "\"").out,
              example +
                  ": well-formed, and the library's reader reads it; nothing that it ignores or reads as "
                  "something else.\n");
    const Outcome show = Run("doc show \"" + example + "\"");
    EXPECT_EQ(show.code, 0u);
    // Comparing the whole output also fixes the column widths. Unlike properties, this lists just
    // the settings that the document contains, and here in another order than the document has
    // them.
    EXPECT_EQ(show.out,
              "Settings:\n"
              "Setting         Value\n"
              "ForcingEnabled  True\n"
              "IOScanPriority  -5\n"
              "\n"
              "Forced variables:\n"
              "Variable  Enabled  Value     In the document\n"
              "Mod1/AI0  True     14003E80  &!!_A!\n"
              "\n"
              "Fault configurations:\n"
              "Code  Level  Threshold  SampleTime  AfterLevel\n"
              "7     2      3          1000        -1\n");
    const Outcome json = Run("--json doc show \"" + example + "\"");
    EXPECT_NE(json.out.find(
                  "\"variables\":[{\"url\":\"Mod1/AI0\",\"enabled\":true,\"value\":\"14003E80\",\"text\":\"&!!_A!\"}]"),
              std::string::npos)
        << json.out;

    // This is well-formed XML, but the Variable lacks Enable. The opening CEConfig tag takes 10
    // characters, so the error points at column 11. Since the reader refuses the document, the
    // check fails even without --strict.
    const std::string broken = work_.Write("broken.xml", "<CEConfig><Variable URL=\"a\"/></CEConfig>");
    const Outcome check = Run("doc check \"" + broken + "\"");
    EXPECT_EQ(check.code, 1u);
    EXPECT_EQ(check.err, "scanctl: doc check: " + broken +
                             ":1:11: a Variable needs exactly the attributes URL and Enable, in this order: the "
                             "reader refuses the document\n");
    EXPECT_EQ(Run("doc checksum \"" + broken + "\"").code, 1u);

    // The target's own document, fetched into a file.
    const std::string fetched = work_.File("fetched.xml");
    EXPECT_EQ(Run("--target plc doc fetch \"" + fetched + "\"").code, 0u);
    // The controller's document is compared with a known text first. If both it and the fetched
    // file were empty, the comparison on the next line would still pass.
    EXPECT_EQ(qv::test::Document("\t<Property Name=\"CPUBasePeriod\">4242</Property>\n"), Configuration(u"plc"));
    EXPECT_EQ(ReadAll(fetched), Configuration(u"plc"));
}

TEST_F(Scanctl, SendHandsTheFileToTheTargetPlainlyOrUnderTheLock) {
    const std::string document = qv::test::Document("");
    const std::string file = work_.Write("command.xml", document);
    ASSERT_EQ(Run("--target plc send 99 \"" + file + "\"").code, 0u);
    std::vector<Call> sends = qv::test::CallsOf(Sim(), "AssemblyPackageSender.Send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].entry.command, 99);
    EXPECT_EQ(std::string(sends[0].data.begin(), sends[0].data.end()), document);
    // This empties the journal of the plain send, so that the list of commands below holds the
    // locked one alone.
    Sim().Reset();
    ASSERT_EQ(Run("--target plc send --locked 7 \"" + file + "\"").code, 0u);
    // The file's command 7 must travel between commands 10 and 11. The comparison fixes their
    // order and also that nothing else was sent.
    EXPECT_EQ(qv::test::SentCommands(Sim()), (std::vector<std::int32_t>{10, 7, 11}));
}

// Values reach the controller as the bytes the options describe; VAR without a host is taken on
// the target.
TEST_F(Scanctl, ForcedValuesAreTheBytesOfTheirOptions) {
    const auto* plc = reinterpret_cast<const std::uint16_t*>(u"plc");
    ASSERT_EQ(Run("--target plc forcing on").code, 0u);
    struct Row {
        const char* value;
        std::vector<std::uint8_t> bytes;
    };
    // Numbers arrive with the lowest byte first: -2 is 0xFFFFFFFE and arrives as FE FF FF FF, and
    // 1.5 is 0x3FC00000 as a float and arrives as 00 00 C0 3F. A bool takes one byte. The digits
    // of --hex are taken in the order written and are not reversed.
    const Row rows[] = {
        {"--int32 -2", {0xFE, 0xFF, 0xFF, 0xFF}},
        {"--uint32 4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"--float 1.5", {0x00, 0x00, 0xC0, 0x3F}},
        {"--double -2", {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
        {"--bool true", {0x01}},
        {"--hex 00ff10", {0x00, 0xFF, 0x10}},
    };
    for (const Row& row : rows) {
        const Outcome outcome = Run(std::string("--target plc force Mod1/AI0 ") + row.value);
        ASSERT_EQ(outcome.code, 0u) << row.value << "\n" << outcome.err;
        SimForcedVariable variable{};
        // The rows force the same variable in turn, and entry 0 has to show the newest value:
        // forcing again replaces the entry and does not add a second one.
        ASSERT_EQ(Sim().ForcedVariableAt(plc, 0, &variable), 0) << row.value;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(variable.name)), u"Mod1/AI0");
        // The vector is built from valueSize, so the comparison checks the length as well as the
        // bytes.
        EXPECT_EQ(std::vector<std::uint8_t>(variable.value, variable.value + variable.valueSize), row.bytes)
            << row.value;
    }
    EXPECT_EQ(Run("--target plc unforce Mod1/AI0").code, 0u);
    SimControllerState state{};
    ASSERT_EQ(Sim().GetControllerState(plc, &state), 0);
    EXPECT_TRUE(state.forcingEnabled);
    // One release empties the list after six forces, while forcing itself stays enabled. Releasing
    // a variable does not switch forcing off.
    EXPECT_EQ(state.forcedCount, 0u);
    // A reference that names its host goes there, whatever the target.
    EXPECT_EQ(Run("--target plc force \\\\other\\Mod1/AI0 --int32 1").code, 0u);
    ASSERT_EQ(Sim().GetControllerState(reinterpret_cast<const std::uint16_t*>(u"other"), &state), 0);
    EXPECT_EQ(state.forcedCount, 1u);
}

TEST_F(Scanctl, FaultConfigurationsInATransactionAndFaultsPresent) {
    // Code 5 is added twice in one transaction, and the later values win. The two removals come
    // after apply and so act at once: 7 goes, and 8 was not there, which must not stop the batch.
    // What is left is code 5 with 9 in its other fields.
    const std::string batch = work_.Write("faults.txt",
                                          "begin\n"
                                          "fault add 5 1 3 1000 -1\n"
                                          "fault add 7 2 4 500 0\n"
                                          "fault add 5 9 9 9 9   # replaces code 5\n"
                                          "apply\n"
                                          "fault remove 7\n"
                                          "fault remove 8        # not configured: nothing to do\n"
                                          "faults count\n"
                                          "faults list\n");
    const Outcome outcome = Run("--target plc batch \"" + batch + "\"");
    ASSERT_EQ(outcome.code, 0u) << outcome.err;
    // The count and the table are matched as one piece, so they have to agree and follow each
    // other directly.
    EXPECT_NE(outcome.out.find("1 configured fault on plc.\n"
                               "Code  Level  Threshold  SampleTime  AfterLevel\n"
                               "5     9      9          9           9\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(Run("--target plc --json faults list").out,
              "{\"command\":\"faults list\",\"target\":\"plc\",\"status\":0,\"faults\":[{\"code\":5,\"level\":9,"
              "\"failureThreshold\":9,\"sampleTime\":9,\"afterLevel\":9}]}\n");

    const auto* plc = reinterpret_cast<const std::uint16_t*>(u"plc");
    // Faults present on the controller are separate from configured ones: 3 and 4 are raised
    // although only code 5 is configured. Clearing 3 has to leave 4 in place, and clearing without
    // a code removes the rest.
    Sim().RaiseFault(plc, 3);
    Sim().RaiseFault(plc, 4);
    EXPECT_EQ(Run("--target plc faults clear 3").out, "Fault 3 cleared on plc.\n");
    SimControllerState state{};
    ASSERT_EQ(Sim().GetControllerState(plc, &state), 0);
    ASSERT_EQ(state.faultCount, 1u);
    EXPECT_EQ(state.faults[0], 4);
    EXPECT_EQ(Run("--target plc faults clear").code, 0u);
    ASSERT_EQ(Sim().GetControllerState(plc, &state), 0);
    EXPECT_EQ(state.faultCount, 0u);
    // A target without a configuration gives an empty list here, where properties reports
    // StatusNotOnTarget for one.
    EXPECT_EQ(Run("--target empty faults list").out, "No configured faults on empty.\n");
}

}  // namespace

namespace {

using qv::test::ParseTrace;
using qv::test::ScopedVariable;
using qv::test::Trace;
using qv::test::TraceLine;

// scanctl.exe beside this program, as its process names its own module.
std::wstring ScanctlPath() {
    // The buffer is filled while the constructor's arguments are evaluated, so the string is built
    // from the finished path and the returned length. The cut keeps the last separator. The result
    // has to match the host path in the trace's first line, which the tests compare exactly.
    wchar_t self[MAX_PATH];
    std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"scanctl.exe";
}

// Tells whether some line starts with the given text. The rest of the line stays open, because a
// call's line goes on after the bracket with details that a test cannot predict. A line shorter
// than the text simply does not match.
bool HasLine(const Trace& trace, const std::string& start) {
    for (const TraceLine& line : trace.lines) {
        if (line.text.compare(0, start.size(), start) == 0) return true;
    }
    return false;
}

// GoogleTest builds a new fixture object for each test, so these members take effect before the
// test body runs and end after it. The scanctl processes started in between inherit the
// environment as the members leave it.
class ScanctlTrace : public Scanctl {
protected:
    // Whatever the test process's environment says, the trace is scanctl's options' alone.
    ScopedVariable destination_{L"QUORVEL_TRACE", nullptr};
    ScopedVariable level_{L"QUORVEL_TRACE_LEVEL", nullptr};
};

// -v puts the library's trace on stderr, before the command's own message there; stdout is what
// it is without the trace.
TEST_F(ScanctlTrace, VerboseTracesOnStderrAndLeavesTheOutputAlone) {
    for (const char* option : {"-v", "--verbose"}) {
        SCOPED_TRACE(option);
        const Outcome failing = Run(std::string("--target fresh ") + option + " properties");
        EXPECT_EQ(failing.code, 1u);
        EXPECT_EQ(failing.out, "");
        // The trace comes first; the command's message and its hint line follow it.
        const std::string message = "scanctl: properties: StatusNotOnTarget (-2132869112)\n";
        // The position splits stderr in two. Only the part before it goes to ParseTrace, since the
        // command's own message is not a trace line and would count as malformed.
        const std::size_t at = failing.err.find(message);
        ASSERT_NE(at, std::string::npos) << failing.err;
        EXPECT_EQ(failing.err.substr(at + message.size()).rfind("scanctl: hint: ", 0), 0u) << failing.err;
        // Two newlines from the message to the end mean the message and its hint and nothing more,
        // so no trace line may come after them.
        EXPECT_EQ(std::count(failing.err.begin() + static_cast<std::ptrdiff_t>(at), failing.err.end(), '\n'), 2);
        const Trace trace = ParseTrace(failing.err.substr(0, at));
        EXPECT_TRUE(trace.malformed.empty());
        EXPECT_TRUE(qv::test::UnpairedCalls(trace).empty());
        EXPECT_TRUE(HasLine(trace, "> GetIOScanProperties(refnum=0, target=\"fresh\", "));
        EXPECT_TRUE(HasLine(trace,
                            "  AssemblyHostEndPoint.Fetch(\"{D532FE0C-786E-4EFA-BE34-0CC1692B653A}\") -> "
                            "0x00000000, status=StatusNotOnTarget (-2132869112)"));
        EXPECT_TRUE(HasLine(trace, "< GetIOScanProperties -> StatusNotOnTarget (-2132869112) ["));
        // Standard error may be shared by processes: each line carries scanctl's process id,
        // which the first line names with the library and the host program.
        ASSERT_FALSE(trace.lines.empty());
        const std::uint32_t process = trace.lines[0].process;
        EXPECT_NE(process, 0u);
        for (const TraceLine& line : trace.lines) EXPECT_EQ(line.process, process) << line.text;
        EXPECT_EQ(trace.lines[0].text, qv::test::StartLine(2, ScanctlPath(), process));
    }
    const Outcome plain = Run("--target plc period set 5");
    const Outcome traced = Run("--target plc -v period set 6");
    EXPECT_EQ(plain.out, "Scan period 5 set on plc.\n");
    EXPECT_EQ(traced.out, "Scan period 6 set on plc.\n");
    EXPECT_EQ(plain.err, "");
    EXPECT_TRUE(HasLine(ParseTrace(traced.err), "< SetIOScanPeriod -> StatusOk (0) ["));
    // The option stands last, with nothing after it to serve as its value. That is a usage error,
    // reported without a trace.
    const Outcome missing = Run("--target plc properties --trace");
    EXPECT_EQ(missing.code, 2u);
    EXPECT_EQ(missing.err, "scanctl: --trace needs a value\n");
}

// A --trace destination that cannot be opened or written is said on stderr before anything is
// done, and scanctl ends as for a usage error; "%p" names a file of scanctl's own process.
TEST_F(ScanctlTrace, ATraceFileThatCannotBeWrittenIsAUsageError) {
    // FormatMessage ends its text with a line break, which the loop strips so that the text fits
    // inside the parentheses of the message. Inserts are ignored because no arguments are passed
    // for them. If the call fails, n is 0 and the text is empty.
    const auto systemText = [](DWORD code) {
        char buffer[512];
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                 sizeof buffer, nullptr);
        while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' ')) --n;
        return "error " + std::to_string(code) + ": " + std::string(buffer, n);
    };
    struct Row {
        std::string destination;
        const char* what;
        DWORD error;
    };
    // The rows fail in three ways: a folder cannot be opened as a file, a file in a folder that
    // does not exist cannot be created, and the last one opens but takes no write. That last path
    // rests on Z: being the root of a Unix file system, as Wine maps it by default.
    const Row rows[] = {
        {work_.Path(), "opened", ERROR_ACCESS_DENIED},
        {work_.File("missing") + "\\trace.log", "opened", ERROR_PATH_NOT_FOUND},
        {"Z:\\proc\\version", "written", ERROR_INVALID_FUNCTION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination);
        const Outcome outcome = Run("--target plc --trace \"" + row.destination + "\" period set 7");
        EXPECT_EQ(outcome.code, 2u);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "scanctl: the trace file '" + row.destination + "' cannot be " + row.what + " (" +
                                   systemText(row.error) + ")\n");
    }
    EXPECT_EQ(Configuration(u"plc").find("<Property Name=\"CPUBasePeriod\">7</Property>"), std::string::npos)
        << "nothing was done";

    // The process id is not known beforehand, so the file is searched for by a pattern.
    const Outcome own = Run("--target plc --trace \"" + work_.File("own-%p.log") + "\" period set 5");
    EXPECT_EQ(own.code, 0u) << own.err;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(work_.File("own-*.log").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // The name is copied now because the next search call is given the same struct and may
    // overwrite it.
    const std::string name = found.cFileName;
    EXPECT_FALSE(FindNextFileA(search, &found)) << "one file";
    FindClose(search);
    // The pattern would also match a file in which %p was left as it is, so this has to be ruled
    // out separately.
    EXPECT_NE(name, "own-%p.log");
    EXPECT_TRUE(HasLine(ParseTrace(ReadAll(work_.File(name))), "< SetIOScanPeriod -> StatusOk (0) ["));
}

// Several scanctl processes at once append to one trace file: every line whole, every call paired.
TEST_F(ScanctlTrace, SeveralProcessesTraceIntoOneFile) {
    constexpr int Processes = 4;
    constexpr int CommandsEach = 25;
    std::string lines;
    // The modes run through 0, 1, 2 and start again, so each process makes 25 SetIOScanMode calls,
    // the last with mode 24 % 3 = 0.
    for (int i = 0; i < CommandsEach; ++i) lines += "mode set " + std::to_string(i % 3) + "\n";
    const std::string batch = work_.Write("modes.txt", lines);
    const std::string path = work_.File("shared-trace.log");
    char self[MAX_PATH];
    std::string folder(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
    folder = folder.substr(0, folder.find_last_of("\\/") + 1);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The children's output is thrown away. With pipes the test would have to read while they run,
    // or a full pipe could block them. The handle has to be inheritable to serve as their stdout
    // and stderr.
    HANDLE sink = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    std::vector<HANDLE> running;
    // Each process has a target of its own, plc0 to plc3, so the controllers are not contended for
    // and the trace file is what they share. All are started before the first wait, so that their
    // writes can overlap.
    for (int p = 0; p < Processes; ++p) {
        std::string command = "\"" + folder + "scanctl.exe\" --target plc" + std::to_string(p) + " --trace \"" + path +
                              "\" batch \"" + batch + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = sink;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(
            CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
            << qv::test::LastError("CreateProcessA");
        // The thread handle is not needed. The process handle is kept for the wait and the exit
        // code, and closed after them.
        CloseHandle(process.hThread);
        running.push_back(process.hProcess);
    }
    for (HANDLE process : running) {
        EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
        // The preset value makes a failed query show as an error instead of as 0. A process still
        // running after the minute reports 259, STILL_ACTIVE, which fails the check too.
        DWORD code = 0xFFFFFFFFu;
        GetExitCodeProcess(process, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(process);
    }
    CloseHandle(sink);

    // The file is read after the waits, when the processes have ended and their lines are
    // complete.
    const Trace trace = ParseTrace(ReadAll(path));
    EXPECT_TRUE(trace.malformed.empty()) << trace.malformed.size() << " torn lines";
    EXPECT_TRUE(qv::test::UnpairedCalls(trace).empty());
    // Each line carries its process id, so that the call numbers of the processes, each counting
    // from 1, stay apart; each process's first line names it.
    int entries = 0;
    // The first lines are gathered in a list per process, so a second one from the same process
    // would show up in the comparison below.
    std::map<std::uint32_t, std::vector<std::string>> starts;
    std::map<std::uint32_t, std::uint32_t> lastCall;
    for (const TraceLine& line : trace.lines) {
        EXPECT_NE(line.process, 0u) << line.text;
        // The lengths 10 and 16 are those of the two literals and have to change with them.
        if (line.text.compare(0, 10, "trace on: ") == 0) starts[line.process].push_back(line.text);
        if (line.text.compare(0, 16, "> SetIOScanMode(") == 0) {
            ++entries;
            // A process seen for the first time gets 0 from the map, so its first call, counted
            // from 1, passes. The number has to be greater, not the next one, because other calls
            // may lie between.
            EXPECT_GT(line.call, lastCall[line.process]) << "calls count up within a process";
            lastCall[line.process] = line.call;
        }
    }
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(Processes));
    for (const auto& [process, texts] : starts) {
        EXPECT_EQ(texts, std::vector<std::string>{qv::test::StartLine(2, ScanctlPath(), process)});
        // With 25 calls counted from 1, the last number is at least 25. A counter shared among
        // processes is caught by the numbers rising per process and the first lines, not by this
        // bound.
        EXPECT_GE(lastCall[process], static_cast<std::uint32_t>(CommandsEach)) << "each process counts its own";
    }
    // 4 processes with 25 commands make 100 entries. A line lost to another process's write would
    // leave fewer.
    EXPECT_EQ(entries, Processes * CommandsEach);
}

}  // namespace
