// The trace writer on its own: destinations, levels, the form of a line and of the text
// quoted in it, documents, and lines written from many threads and from a second writer of the
// same file. The settings read from the environment are tested through the product
// (tests/api/TraceExportsTest.cpp), whose every load reads them afresh.
#include "osdep/Trace.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TaskMemorySpy.h"
#include "TempDirectory.h"
#include "TraceFile.h"

namespace {

using namespace tq::pql::osdep;
using qv::test::ReadFileText;
using qv::test::ReadTrace;
using qv::test::StartLine;
using qv::test::SystemText;

// Widens each char by itself with no code page involved, so it suits ASCII text such as the paths
// and names used here.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The texts given to OutputDebugString while it lives, caught as the exception that the system
// raises for a debugger (DBG_PRINTEXCEPTION_C, with the text in ANSI).
class DebuggerOutput {
public:
    // The 1 puts the handler first in the process's chain. The list outlives the object, so it is
    // cleared here to keep the texts of an earlier test out of this one's counts.
    DebuggerOutput() : handler_(AddVectoredExceptionHandler(1, &Catch)) { Texts().clear(); }
    ~DebuggerOutput() { RemoveVectoredExceptionHandler(handler_); }
    DebuggerOutput(const DebuggerOutput&) = delete;
    DebuggerOutput& operator=(const DebuggerOutput&) = delete;

    // Static because the system calls the handler with the exception alone, leaving no way to pass
    // it an object. One list therefore serves every instance.
    static std::vector<std::string>& Texts() {
        static std::vector<std::string> texts;
        return texts;
    }

private:
    static LONG CALLBACK Catch(EXCEPTION_POINTERS* exception) {
        const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
        // The exception carries the text's length in its first parameter and the text's address in
        // the second, hence the check for two before the second is read.
        if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2) {
            Texts().emplace_back(reinterpret_cast<const char*>(record.ExceptionInformation[1]));
        }
        // The exception is only observed. Searching on lets OutputDebugString's own handling
        // finish the call as if nobody had listened.
        return EXCEPTION_CONTINUE_SEARCH;
    }

    void* handler_;
};

class TraceWriter : public ::testing::Test {
protected:
    // This body runs before the member `folder` is destroyed, so tracing has ended by the time the
    // directory and the log in it are removed. It also keeps a test that leaves tracing on from
    // affecting the next.
    ~TraceWriter() override { trace::Stop(); }

    // A failed ASSERT leaves only this helper, not the test that called it; the test runs on with
    // tracing off and its later checks fail too.
    void StartInto(const std::string& path, int level = 2) { ASSERT_TRUE(trace::Start(Wide(path).c_str(), level)); }

    qv::test::TempDirectory folder;
};

TEST_F(TraceWriter, LinesCarryTimeThreadAndCallAndAreAppended) {
    const std::string path = folder.Write("trace.log", "earlier line\n");
    StartInto(path);
    const std::uint32_t call = trace::NewCall();
    EXPECT_EQ(trace::NewCall(), call + 1);
    EXPECT_EQ(trace::CurrentCall(), 0u);
    {
        const trace::CallScope scope(call);
        trace::Line().Text("inside").Write();
        {
            const trace::CallScope nested(call + 1);
            EXPECT_EQ(trace::CurrentCall(), call + 1);
        }
        EXPECT_EQ(trace::CurrentCall(), call);
    }
    trace::Line().Text("outside").Write();
    trace::Stop();
    trace::Line().Text("after stop").Write();

    const std::string text = ReadFileText(path);
    ASSERT_EQ(text.compare(0, 13, "earlier line\n"), 0) << "the file is appended to";
    const qv::test::Trace written = qv::test::ParseTrace(text.substr(13));
    EXPECT_TRUE(written.malformed.empty());
    ASSERT_EQ(written.lines.size(), 3u);
    EXPECT_EQ(written.lines[0].text, StartLine(2));
    EXPECT_EQ(written.lines[1].text, "inside");
    EXPECT_EQ(written.lines[1].call, call);
    EXPECT_EQ(written.lines[1].thread, GetCurrentThreadId());
    for (const qv::test::TraceLine& line : written.lines) {
        EXPECT_EQ(line.process, GetCurrentProcessId()) << "a file without %p may be shared: " << line.text;
    }
    EXPECT_EQ(written.lines[2].text, "outside");
    EXPECT_EQ(written.lines[2].call, 0u);
    SYSTEMTIME now;
    GetSystemTime(&now);
    EXPECT_EQ(written.lines[1].time.substr(0, 4), std::to_string(now.wYear)) << "UTC time";
}

TEST_F(TraceWriter, LevelsSayWhatIsWritten) {
    struct Row {
        int level;
        bool exports, calls, documents;
    };
    const Row rows[] = {
        {1, true, false, false}, {2, true, true, false},
        {3, true, true, true},   {0, true, true, false},  // outside 1 to 3: the default
        {7, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        // Each row opens the same file again, so a start after a stop is exercised along with the
        // level.
        StartInto(folder.File("levels.log"), row.level);
        EXPECT_EQ(trace::Enabled(trace::Level::Exports), row.exports);
        EXPECT_EQ(trace::Enabled(trace::Level::Calls), row.calls);
        EXPECT_EQ(trace::Enabled(trace::Level::Documents), row.documents);
        EXPECT_TRUE(trace::Begin(trace::Level::Exports)) << "settings already read";
        trace::Stop();
        EXPECT_FALSE(trace::Enabled(trace::Level::Exports));
        EXPECT_FALSE(trace::Begin(trace::Level::Exports)) << "stopped counts as read";
    }
}

TEST_F(TraceWriter, DestinationThatCannotBeOpenedLeavesTracingOff) {
    // Two different failures: the folder exists but is not a file, and the other path lies in a
    // directory that does not exist.
    const std::string missing = folder.File("missing") + "\\trace.log";
    for (const std::string& destination : {folder.Path(), missing}) {
        SCOPED_TRACE(destination);
        EXPECT_FALSE(trace::Start(Wide(destination).c_str(), 2));
        EXPECT_FALSE(trace::Enabled(trace::Level::Exports));
        trace::Line().Text("dropped").Write();
    }
    // A failed start must not create the missing directory on the way.
    EXPECT_EQ(GetFileAttributesA(folder.File("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(trace::Start(L"", 2));
    EXPECT_FALSE(trace::Start(nullptr, 2));
    EXPECT_FALSE(trace::Enabled(trace::Level::Exports));
}

// The process's standard error handle replaced, for its lifetime, by a file (or by none).
class StderrInto {
public:
    explicit StderrInto(const std::string& path)
        : previous_(GetStdHandle(STD_ERROR_HANDLE)),
          file_(path.empty() ? nullptr
                             : CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr)) {
        SetStdHandle(STD_ERROR_HANDLE, file_);
    }
    ~StderrInto() {
        SetStdHandle(STD_ERROR_HANDLE, previous_);
        if (file_ != nullptr && file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    StderrInto(const StderrInto&) = delete;
    StderrInto& operator=(const StderrInto&) = delete;

private:
    HANDLE previous_;
    HANDLE file_;
};

// A folder, a missing folder and files that open but take no bytes: one line names the
// destination and the system's reason, to the debugger output and to stderr; without a
// stderr, to the debugger alone.
TEST_F(TraceWriter, ADestinationThatCannotBeOpenedOrWrittenIsSaidOnStderrAndToTheDebugger) {
    struct Row {
        std::string destination;
        const char* what;
        DWORD error;
    };
    const Row rows[] = {
        {folder.Path(), "opened", ERROR_ACCESS_DENIED},
        {folder.File("missing") + "\\trace.log", "opened", ERROR_PATH_NOT_FOUND},
        {"Z:\\proc\\version", "written", ERROR_INVALID_FUNCTION},
        {"Z:\\dev\\full", "written", ERROR_DISK_FULL},
    };
    const std::string said = folder.File("stderr.txt");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination);
        const std::string line = "quorvel: the trace destination \"" + row.destination + "\" cannot be " + row.what +
                                 " (error " + std::to_string(row.error) + ": " + SystemText(row.error) +
                                 "); tracing is off\n";
        {
            const DebuggerOutput output;
            const StderrInto stderrFile(said);
            EXPECT_FALSE(trace::Start(Wide(row.destination).c_str(), 2));
            EXPECT_FALSE(trace::Enabled(trace::Level::Exports));
            ASSERT_EQ(output.Texts().size(), 1u);
            EXPECT_EQ(output.Texts()[0], line);
        }
        EXPECT_EQ(ReadFileText(said), line);
        const DebuggerOutput output;
        const StderrInto none("");
        EXPECT_FALSE(trace::Start(Wide(row.destination).c_str(), 2));
        EXPECT_EQ(output.Texts(), std::vector<std::string>{line}) << "no stderr: the debugger alone";
    }
    EXPECT_EQ(GetFileAttributesA(folder.File("missing").c_str()), INVALID_FILE_ATTRIBUTES);
}

// "%p" names a file of this process; no other process writes into it.
TEST_F(TraceWriter, PercentPNamesTheProcessesOwnFile) {
    StartInto(folder.File("trace-%p.log"));
    trace::Line().Text("own").Write();
    trace::Stop();
    const qv::test::Trace written = ReadTrace(folder.File("trace-" + std::to_string(GetCurrentProcessId()) + ".log"));
    ASSERT_EQ(written.lines.size(), 2u);
    EXPECT_EQ(written.lines[1].text, "own");
    EXPECT_EQ(written.lines[1].process, 0u) << "a file of one process: the thread alone";
    EXPECT_EQ(written.lines[1].thread, GetCurrentThreadId());
    EXPECT_EQ(GetFileAttributesA(folder.File("trace-%p.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The lines of a call reach the file when its outermost scope ends, in one piece; a line
// written meanwhile by another thread outside a call comes first, and the call's lines then
// show no earlier time than it.
TEST_F(TraceWriter, ACallsLinesAreWrittenAtItsEndAndTimesNeverGoBack) {
    const std::string path = folder.File("calls.log");
    StartInto(path);
    {
        const trace::CallScope scope(trace::NewCall());
        trace::Line().Text("first of the call").Write();
        {
            const trace::CallScope nested(trace::NewCall());
            trace::Line().Text("nested").Write();
        }
        std::thread([] { trace::Line().Text("meanwhile").Write(); }).join();
        EXPECT_EQ(ReadTrace(path).lines.size(), 2u) << "the call's lines wait for its end";
        trace::Line().Text("last of the call").Write();
    }
    const qv::test::Trace written = ReadTrace(path);
    ASSERT_EQ(written.lines.size(), 5u);
    const char* const order[] = {"meanwhile", "first of the call", "nested", "last of the call"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(written.lines[i + 1].text, order[i]);
    for (std::size_t i = 1; i < written.lines.size(); ++i) {
        EXPECT_GE(written.lines[i].time, written.lines[i - 1].time) << i;
    }
    EXPECT_EQ(written.lines[2].call + 1, written.lines[3].call) << "the nested call keeps its number";
}

// The time of each line of a call lies between clock readings taken just before and after it,
// also for the first line after the clock's second turns and the lines that follow it in the
// same second.
TEST_F(TraceWriter, EachLineShowsTheTimeItWasWritten) {
    const auto now = [] {
        FILETIME time;
        GetSystemTimePreciseAsFileTime(&time);
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    const auto text = [](std::uint64_t units) {
        const FILETIME time{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
        SYSTEMTIME t;
        FileTimeToSystemTime(&time, &t);
        char out[32];
        std::snprintf(out, sizeof out, "%04u-%02u-%02uT%02u:%02u:%02u.%06uZ", t.wYear, t.wMonth, t.wDay, t.wHour,
                      t.wMinute, t.wSecond, static_cast<unsigned>(units % 10000000 / 10));
        return std::string(out);
    };
    const std::string path = folder.File("times.log");
    StartInto(path);
    std::vector<std::pair<std::string, std::string>> bounds;
    {
        const trace::CallScope scope(trace::NewCall());
        const auto line = [&] {
            const std::uint64_t before = now();
            trace::Line().Text("line").Write();
            bounds.emplace_back(text(before), text(now()));
        };
        line();
        // The clock's next second, read until it comes (a second at most).
        const std::uint64_t second = now() / 10000000;
        while (now() / 10000000 == second) {}
        line();
        line();
    }
    const qv::test::Trace written = ReadTrace(path);
    ASSERT_EQ(written.lines.size(), 4u);
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        EXPECT_GE(written.lines[i + 1].time, bounds[i].first) << i;
        EXPECT_LE(written.lines[i + 1].time, bounds[i].second) << i;
    }
}

TEST_F(TraceWriter, TheDebuggerGetsOneCallPerLine) {
    const DebuggerOutput output;
    ASSERT_TRUE(trace::Start(L"debugger", 3));
    const std::string document = "<CEConfig>\n</CEConfig>\n";
    trace::Line().Text("with a document").Write(document.data(), static_cast<std::uint32_t>(document.size()));
    trace::Stop();
    ASSERT_EQ(output.Texts().size(), 4u);  // the first line, the line and the document's two
    EXPECT_NE(output.Texts()[0].find(" #0 " + StartLine(3) + "\n"), std::string::npos) << output.Texts()[0];
    const std::string thread =
        " [" + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetCurrentThreadId());
    EXPECT_NE(output.Texts()[1].find(thread + "] #0 with a document\n"), std::string::npos) << output.Texts()[1];
    EXPECT_EQ(output.Texts()[2], "    <CEConfig>\n");
    EXPECT_EQ(output.Texts()[3], "    </CEConfig>\n");
}

TEST_F(TraceWriter, OtherDestinationsOpen) {
    EXPECT_TRUE(trace::Start(L"debugger", 1));
    trace::Line().Text("to the debugger").Write();
    // No stop comes between these starts, so a start has to be accepted while tracing is already
    // on and move it to the new destination.
    EXPECT_TRUE(trace::Start(L"DEBUGGER", 1)) << "names without regard to case";
    EXPECT_TRUE(trace::Start(L"stderr", 1));
    EXPECT_TRUE(trace::Enabled(trace::Level::Exports));
}

TEST_F(TraceWriter, QuotedTextIsEscaped) {
    struct Row {
        std::u16string text;
        std::string quoted;
    };
    // Covers plain text, quotes and backslashes, control characters, and UTF-8 of two to four
    // bytes. A surrogate without its partner has no UTF-8 form and is written as its number in
    // braces. In the last row 1100 characters are cut to 1024, with the dots after the closing
    // quote to set them apart from dots in the text.
    const Row rows[] = {
        {u"10.0.0.5", "\"10.0.0.5\""},
        {u"a\"b\\c", "\"a\\\"b\\\\c\""},
        {u"line\nfeed\r\ttab", "\"line\\nfeed\\r\\ttab\""},
        {u"\x01\x1f\x7f", "\"\\x01\\x1F\\x7F\""},
        {u"M\u00fcnchen \u20ac", "\"M\xc3\xbcnchen \xe2\x82\xac\""},
        {u"\U0001F600", "\"\xf0\x9f\x98\x80\""},
        {std::u16string(1, u'\xd800') + u"x", "\"\\u{D800}x\""},
        {std::u16string(1, u'\xdc00'), "\"\\u{DC00}\""},
        {u"", "\"\""},
        {std::u16string(1100, u'a'), "\"" + std::string(1024, 'a') + "\"..."},
    };
    const std::string path = folder.File("quoted.log");
    StartInto(path);
    for (const Row& row : rows) {
        trace::Line().Quoted(reinterpret_cast<const tq::pql::wchar*>(row.text.c_str())).Write();
    }
    // The cast chooses the wide overload, as a bare nullptr would fit the narrow one too. Null is
    // written without quotes, which tells it from the text "null".
    trace::Line().Quoted(static_cast<const tq::pql::wchar*>(nullptr)).Write();
    // Narrow text has no known encoding, so the byte E9 is written as an escape and not converted
    // to UTF-8.
    trace::Line().Quoted("ansi\t\xe9").Write();
    // Read while tracing is still on, so the lines have to be in the file without a stop to push
    // them out.
    const qv::test::Trace written = ReadTrace(path);
    // The three extra lines are the start line, the null and the narrow text. The start line comes
    // first, which shifts row i to line i + 1.
    ASSERT_EQ(written.lines.size(), std::size(rows) + 3);
    for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(written.lines[i + 1].text, rows[i].quoted) << i;
    EXPECT_EQ(written.lines[std::size(rows) + 1].text, "null");
    EXPECT_EQ(written.lines[std::size(rows) + 2].text, "\"ansi\\t\\xE9\"");
}

TEST_F(TraceWriter, NumbersGuidsBytesAndFields) {
    const std::string path = folder.File("numbers.log");
    StartInto(path);
    const GUID guid = {0xD644A961, 0x3259, 0x4257, {0xA6, 0x43, 0xC3, 0x89, 0x91, 0x32, 0x15, 0x6F}};
    // Small and zero bytes show that each byte takes two digits: 0x00 and 0x0f become 000F.
    // INT64_MIN, written last, is the value whose negation does not fit in 64 bits.
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    trace::Line()
        .Field("a")
        .Decimal(-2132869112)
        .Field("b")
        .Hex(0x80070005u)
        .Field("c")
        .Guid(guid)
        .Field("d")
        .Bytes(bytes, 4)
        .Field("e")
        .Decimal(INT64_MIN)
        .Write();
    const qv::test::Trace written = ReadTrace(path);
    ASSERT_EQ(written.lines.size(), 2u);
    EXPECT_EQ(written.lines[1].text,
              "a=-2132869112, b=0x80070005, c={D644A961-3259-4257-A643-C3899132156F}, d=000FA0FF, "
              "e=-9223372036854775808");
}

// Codes in words: a Win32 error and a failure HRESULT with the system's text (asked of the
// system here), a success and a code the system has no text for (the framework's) as they are.
TEST_F(TraceWriter, CodesAreShownWithTheSystemsText) {
    ASSERT_FALSE(SystemText(ERROR_MOD_NOT_FOUND).empty()) << "the system has texts";
    ASSERT_TRUE(SystemText(0x80DE0F01u).empty()) << "a framework code has none";
    const std::string path = folder.File("codes.log");
    StartInto(path);
    trace::Line().SystemError(ERROR_MOD_NOT_FOUND).Write();
    trace::Line().SystemError(ERROR_PROC_NOT_FOUND).Write();
    trace::Line().SystemError(0x2FFFFFFF).Write();
    trace::Line().Code(0x80070005u).Write();
    trace::Line().Code(0x80004005u).Write();
    trace::Line().Code(0x80DE0F01u).Write();
    trace::Line().Code(0).Write();
    trace::Line().Code(1).Write();
    const auto decoded = [](DWORD code) { return qv::test::CodeText(code); };
    const std::string expected[] = {
        "error 126: " + SystemText(ERROR_MOD_NOT_FOUND),
        "error 127: " + SystemText(ERROR_PROC_NOT_FOUND),
        "error 805306367",
        decoded(0x80070005u),
        decoded(0x80004005u),
        "0x80DE0F01",
        "0x00000000",
        "0x00000001",
    };
    const qv::test::Trace written = ReadTrace(path);
    EXPECT_TRUE(written.malformed.empty()) << "each text on one line";
    ASSERT_EQ(written.lines.size(), std::size(expected) + 1);
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(written.lines[i + 1].text, expected[i]) << i;
    EXPECT_NE(expected[3], "0x80070005") << "an HRESULT of a Win32 error has a text";
}

TEST_F(TraceWriter, DocumentTextFollowsItsLineIndented) {
    const std::string path = folder.File("documents.log");
    StartInto(path, 3);
    // Mixes LF and CRLF endings and a tab, and lacks a final line break. The writer indents each
    // line by four spaces, keeps the CR and the tab, and adds the missing break so that the next
    // trace line starts on a row of its own.
    const std::string document = "<?xml?>\n<CEConfig>\r\n\t<Property/>\n</CEConfig>";
    trace::Line().Text("with document").Write(document.data(), static_cast<std::uint32_t>(document.size()));
    trace::Line().Text("next").Write();
    const std::string text = ReadFileText(path);
    EXPECT_NE(text.find("with document\n    <?xml?>\n    <CEConfig>\r\n    \t<Property/>\n    </CEConfig>\n"),
              std::string::npos)
        << text;
    const qv::test::Trace written = qv::test::ParseTrace(text);
    ASSERT_EQ(written.lines.size(), 3u);
    // Parsing takes the indent off again; the added final line break remains.
    EXPECT_EQ(written.lines[1].document, "<?xml?>\n<CEConfig>\r\n\t<Property/>\n</CEConfig>\n");
    EXPECT_EQ(written.lines[2].text, "next");
}

// (Several processes tracing into one file: tests/tools/ScanctlTest.cpp.)
TEST_F(TraceWriter, ManyThreadsKeepEveryLineWhole) {
    const std::string path = folder.File("shared.log");
    StartInto(path);
    // The file stays open for reading and writing by others while it is traced into.
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    CloseHandle(other);
    constexpr int Threads = 8;
    // Enough for the text length, i * 37 modulo 3000, to wrap several times: 0 for i = 0, 2997 for
    // i = 81, then 34 for i = 82.
    constexpr int LinesEach = 300;
    // Taken after the start, so that only the writing of lines is measured.
    const std::uint32_t taskAllocations = qv::test::AllocationCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // `t` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < LinesEach; ++i) {
                // Lengths from a few bytes to beyond the line's own buffer.
                trace::Line()
                    .Text("thread ")
                    .Decimal(t)
                    .Text(" ")
                    .Text(std::string((i * 37) % 3000, 'x').c_str())
                    .Write();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(qv::test::AllocationCount(), taskAllocations) << "the trace allocates no task memory";

    const qv::test::Trace written = ReadTrace(path);
    EXPECT_TRUE(written.malformed.empty()) << written.malformed.size() << " torn lines";
    std::vector<int> perThread(Threads, 0);
    for (const qv::test::TraceLine& line : written.lines) {
        // Passes over the start line, which no thread of the test wrote.
        if (line.text.compare(0, 7, "thread ") == 0) {
            // The digit stands at position 7, a space at 8 and the x's from 9 on. One digit is
            // read, so the thread numbers must stay below 10.
            const int t = line.text[7] - '0';
            const std::size_t xs = line.text.size() - 9;
            // Text of another thread mixed into the line would show up here as something other
            // than x.
            EXPECT_EQ(line.text.find_first_not_of('x', 9), std::string::npos);
            EXPECT_LT(xs, 3000u);
            ++perThread[t];
        }
    }
    // Whole lines are not enough; none may be lost or written twice either.
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(perThread[t], LinesEach) << t;
}

}  // namespace
