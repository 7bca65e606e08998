/*
 * Keeps the single installed record; setting replaces it whole, so operations left empty drop the
 * earlier ones.
 */
#include "text/BacklogLink.h"

#include <utility>

namespace kmr {

namespace {

BacklogLink& InstalledBacklogLink() {
    static BacklogLink link;
    return link;
}

} // namespace

void SetBacklogLink(BacklogLink link) { InstalledBacklogLink() = std::move(link); }
const BacklogLink& GetBacklogLink() { return InstalledBacklogLink(); }

} // namespace kmr
