// What the pages layer does to a page's text before the page engine reads it, and which names
// the text binds. Pixel sizes become density-independent, so a page scales with its surface;
// a default sheet gives HTML's element names their usual look; the body binds to the model
// "zoket"; and a bare name in a condition tests whether the value reads as true.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zoket::pages {

// The style text with each "px" after a number written "dp" (12px, 1.5px, 0px); a "px" with
// no number before it, or one that runs on into a longer word (12pxs), stays.
std::string dpFor(std::string_view style);
// The sheet put first in every page's head, its pixels already written as dp.
const std::string& defaultSheet();
// The text as the page engine reads it: styles through `dpFor`, the default sheet, the body's
// data model, and bare names in data-if, data-visible and data-class-* made to test truth.
std::string prepared(std::string_view text);

// The names the text binds, each once, in order of first appearance: those read by `{{ }}`
// texts, then those read by data attributes (data-for, data-model, data-alias and
// data-event-* excepted).
std::vector<std::string> allNames(std::string_view text);
// Adds the names one expression reads to `names`: not transform names, not true or false, not
// names with a "." in them, not those listed already.
void namesIn(std::string_view expression, std::vector<std::string>& names);

}  // namespace zoket::pages
