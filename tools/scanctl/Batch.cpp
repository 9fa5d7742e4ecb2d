// Batch files: one command per line, run in one process, so that a transaction can span lines.
// Every line is checked first; nothing runs when one is wrong.
#include <cstdio>

#include "Commands.h"
#include "ScanCtl.h"

namespace scanctl {

namespace {

// Longest line accepted, in bytes without the line end.
constexpr std::size_t MaxLineLength = 4096;

// Ties a checked line to its table entry and to the closure that will run it. The spec pointer
// refers to the static table in Commands.cpp, so it stays valid without being owned here.
struct Step {
    std::size_t line;
    const CommandSpec* spec;
    std::string typed;
    Prepared prepared;
};

std::vector<Step> CheckLines(const Context& context, const std::string& path, const std::vector<std::string>& lines) {
    std::vector<Step> steps;
    // Follows the transaction during the check: 0 means none is open, any other value is the
    // 1-based line of the open begin, which the error messages quote.
    std::size_t begunAt = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string where = path + ":" + std::to_string(i + 1) + ": ";
        try {
            if (lines[i].size() > MaxLineLength) {
                throw UsageError("line longer than " + std::to_string(MaxLineLength) + " characters");
            }
            const std::vector<std::string> words = SplitWords(lines[i]);
            if (words.empty()) continue;
            std::size_t used = 0;
            const CommandSpec& spec = FindCommand(words, used);
            const std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(used), words.end());
            if (spec.kind == Kind::Batch) throw UsageError("batch files do not nest");
            // apply is refused only with a FILE; the bare word is the batch form that ends the
            // transaction.
            if (spec.kind == Kind::Plan || (spec.kind == Kind::Apply && !rest.empty())) {
                throw UsageError(std::string(spec.words) + " FILE runs on its own, not in a batch file");
            }
            if (spec.kind == Kind::Begin && begunAt != 0) {
                throw UsageError("begin inside the transaction begun at line " + std::to_string(begunAt));
            }
            if ((spec.kind == Kind::Apply || spec.kind == Kind::Cancel) && begunAt == 0) {
                throw UsageError(std::string(spec.words) + " without begin");
            }
            if (spec.needsTarget && context.target.empty()) {
                throw UsageError(std::string(spec.words) + ": no target: give --target NAME or set SCANCTL_TARGET");
            }
            if (spec.kind == Kind::Begin) begunAt = i + 1;
            if (spec.kind == Kind::Apply || spec.kind == Kind::Cancel) begunAt = 0;
            steps.push_back(Step{i + 1, &spec, TypedName(spec, rest), spec.prepare(rest)});
        } catch (const UsageError& error) {
            throw UsageError(where + error.what());
        }
    }
    if (begunAt != 0) {
        throw UsageError(path + ":" + std::to_string(begunAt) + ": transaction is never applied or cancelled");
    }
    return steps;
}

// begin, apply and cancel as prepared commands of the batch's context.
Prepared TransactionStep(Kind kind) {
    return [kind](Context& context, Report& report) {
        if (kind == Kind::Begin) {
            auto start = context.library.Find(SCANCTL_EXPORT(_StartTransactionW));
            const std::u16string target = Utf16(context.target);
            std::uint32_t refnum = 0;
            const qv_status status = start(reinterpret_cast<const qv_wchar*>(target.c_str()), &refnum);
            if (status != QV_STATUS_OK) throw StatusError(status);
            context.refnum = refnum;
            report.text = "Transaction " + std::to_string(refnum) + " begun on " + context.target + ".\n";
            report.json.Add("refnum", static_cast<std::int64_t>(refnum));
            return;
        }
        const std::uint32_t refnum = context.refnum;
        auto end = kind == Kind::Apply ? context.library.Find(SCANCTL_EXPORT(_ApplyTransaction))
                                       : context.library.Find(SCANCTL_EXPORT(_CancelTransaction));
        const qv_status status = end(refnum);
        report.json.Add("refnum", static_cast<std::int64_t>(refnum));
        if (status != QV_STATUS_OK) throw StatusError(status);
        context.refnum = 0;
        report.text =
            "Transaction " + std::to_string(refnum) + (kind == Kind::Apply ? " applied" : " cancelled") + ".\n";
    };
}

// After a failure: an open transaction is dropped, so that nothing of it stays behind.
void CancelOpen(Context& context) {
    if (context.refnum == 0) return;
    try {
        auto cancel = context.library.Find(SCANCTL_EXPORT(_CancelTransaction));
        if (cancel(context.refnum) == QV_STATUS_OK) {
            std::fprintf(stderr, "scanctl: transaction %lu cancelled\n", static_cast<unsigned long>(context.refnum));
        }
    } catch (const std::exception&) {}
    context.refnum = 0;
}

}  // namespace

int RunBatch(Context& context, const std::string& path) {
    const std::vector<Step> steps = CheckLines(context, path, TextLines(ReadFileBytes(path)));
    for (const Step& step : steps) {
        const std::string where = path + ":" + std::to_string(step.line) + ": ";
        const Kind kind = step.spec->kind;
        const bool transactionLine = kind == Kind::Begin || kind == Kind::Apply || kind == Kind::Cancel;
        // Commands that take no refnum run at once, also inside a transaction; their line says so.
        const std::uint32_t refnum = context.refnum;
        // The open refnum is put aside while a plain command runs, because Done chooses its
        // wording by it; the invocation carries the number instead.
        if (kind == Kind::Plain) context.refnum = 0;
        const Invocation invocation{step.typed, where, kind == Kind::Plain ? refnum : 0};
        const int code =
            RunPrepared(context, *step.spec, transactionLine ? TransactionStep(kind) : step.prepared, invocation);
        // Restored before the exit code is examined, since CancelOpen does nothing when the refnum
        // is 0.
        if (kind == Kind::Plain) context.refnum = refnum;
        if (code != ExitOk) {
            CancelOpen(context);
            return code;
        }
    }
    return ExitOk;
}

}  // namespace scanctl
