/*
** The clean-up rules a v1 record goes through before it is stored: the space
** rule, the quote rule and the star-name suffix rule, which asks the user
** whether a suffix such as ", JR." belongs to a star's name.
**
** Usage:
**     value = QuoteRule(SpaceRule(value));
**     StarSuffixRule(record[kStars], host);   // may ask any number of times
*/
#pragma once

#include <string>

class ConversionHost;

/* Every run of two or more spaces becomes one space; tabs and line breaks stay. */
std::string SpaceRule(const std::string &text);

/* Every apostrophe stands doubled. */
std::string QuoteRule(const std::string &text);

/* The quote rule undone: each doubled apostrophe of `text` single again. */
std::string SingleApostrophes(const std::string &text);

/*
** For every comma of `stars` followed by a suffix of the table (", SR.", ", SR",
** ", JR.", ", JR", ", III", ", II", compared without regard to case), asks the
** suffix question through `host`; Yes deletes that comma. The search goes on
** behind the suffix.
*/
void StarSuffixRule(std::string &stars, ConversionHost &host);

/* The text of the suffix question for a suffix (comma included) and a name. */
std::string SuffixQuestion(const std::string &suffixText, const std::string &name);

