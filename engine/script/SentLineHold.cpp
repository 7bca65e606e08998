/*
 * Sets the parsers' hold at construction and clears it at most once; without a manager neither
 * happens.
 */
#include "script/SentLineHold.h"

#include "script/ParserMgr.h"

namespace kmr {

SentLineHold::SentLineHold() {
    if (CParserMgr::Exists()) CParserMgr::GetInstance().SetHoldForSentLine(1);
}

void SentLineHold::Release() {
    // The destructor lands here again after an explicit Release.
    if (_released) return;
    _released = true;
    if (CParserMgr::Exists()) CParserMgr::GetInstance().SetHoldForSentLine(0);
}

} // namespace kmr
