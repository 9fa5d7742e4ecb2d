#include "config/DocumentMerge.h"

namespace tq::pql {

namespace {

bool SameFields(const ConfFault& a, const ConfFault& b) noexcept {
    return a.Level == b.Level && a.FailureThreshold == b.FailureThreshold && a.SampleTime == b.SampleTime &&
           a.AfterLevel == b.AfterLevel;
}

template <class T>
bool Changed(const Setting<T>& base, const Setting<T>& mine) noexcept {
    return mine.present && (!base.present || base.value != mine.value);
}

}  // namespace

struct DocumentMerge {
    static void Settings(const CEConfigData& base, const CEConfigData& mine, CEConfigData& theirs) noexcept {
#define QV_MERGE_SETTING(Name, ...)                          \
    if (Changed(base.settings_.Name, mine.settings_.Name)) { \
        theirs.settings_.Name = mine.settings_.Name;         \
    }
        QV_DOCUMENT_SETTINGS(QV_MERGE_SETTING)
#undef QV_MERGE_SETTING
    }

    static void Faults(const CEConfigData& base, const CEConfigData& mine, CEConfigData& theirs) {
        if (!mine.hasFaultConfigurations_) {
            return;
        }
        const ConfFaultList& held = base.faultConfigurations_;
        for (const ConfFault& f : held) {
            if (mine.faultIndex_.Find(mine.faultConfigurations_, f.Code) == CodeIndex::NotFound) {
                theirs.RemoveFaultConfiguration(f.Code);
            }
        }
        for (const ConfFault& f : mine.faultConfigurations_) {
            const std::uint32_t at = base.faultIndex_.Find(held, f.Code);
            if (at == CodeIndex::NotFound || !SameFields(held[at], f)) {
                theirs.AddFaultConfiguration(f);
            }
        }
    }

    static void Copy(const CEConfigData& from, const CEConfigData& except, CEConfigData& to) {
#define QV_COPY_SETTING(Name, ...)                                       \
    if (from.settings_.Name.present && !except.settings_.Name.present) { \
        to.settings_.Name = from.settings_.Name;                         \
    }
        QV_DOCUMENT_SETTINGS(QV_COPY_SETTING)
#undef QV_COPY_SETTING
        for (const ConfFault& f : from.faultConfigurations_) {
            to.AddFaultConfiguration(f);
        }
        to.hasFaultConfigurations_ = to.hasFaultConfigurations_ || from.hasFaultConfigurations_;
    }
};

void MergeChanges(const CEConfigData& base, const CEConfigData& mine, CEConfigData& theirs) {
    DocumentMerge::Settings(base, mine, theirs);
    DocumentMerge::Faults(base, mine, theirs);
}

void CopyConfiguration(const CEConfigData& from, const CEConfigData& except, CEConfigData& to) {
    DocumentMerge::Copy(from, except, to);
}

}  // namespace tq::pql
