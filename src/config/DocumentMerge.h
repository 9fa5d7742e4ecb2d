// The three-way merge of configuration documents: a change gathered against one reading of a
// target's configuration (the base), carried over to a later reading (theirs), so that a
// deployment replaces nothing that changed on the target in between.
//
// Only what a deployment of a configuration replaces takes part: the settings and the list of
// fault configurations. Forced variables stay as theirs holds them (forcing travels as
// commands of its own).
#pragma once

#include "config/CEConfigData.h"

namespace tq::pql {

// Gives `theirs` every change of `mine` relative to `base`:
//  - a setting that mine holds with a value other than base's, or that base lacks, takes mine's
//    value;
//  - when mine holds a fault list: a code that mine holds and base lacks, or holds with other
//    fields, is added to theirs or replaces theirs' record in place (appended after theirs'
//    records, in mine's order); a code that base holds and mine lacks is removed from theirs;
//  - everything else stays as theirs holds it. Where theirs changed the same setting or code as
//    mine, mine's value wins.
// A base without a fault list counts as an empty one. Throws std::bad_alloc or OutOfRange
// when the list cannot grow; `theirs` is then to be dropped.
void MergeChanges(const CEConfigData& base, const CEConfigData& mine, CEConfigData& theirs);

// Copies the settings and the fault list of `from` into `to`, a new document, leaving out the
// settings that `except` holds: the base of a change whose settings in `except` were made
// before `from` was read, so that they count as changes whatever `from` holds. Exceptions as
// for MergeChanges.
void CopyConfiguration(const CEConfigData& from, const CEConfigData& except, CEConfigData& to);

}  // namespace tq::pql
