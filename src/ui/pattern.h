// Name patterns for the file picker: "*.TLK", "F(1-3,7)", "[A-C]#.STP" and the like.
#pragma once

// 1 when the whole name matches the whole pattern, else 0. Characters match themselves
// (case counts); "=" matches any one character, "#" one digit, "?" one letter; "[...]" one of
// the listed characters and ranges; "(...)" a run of digits whose value lies in one of the
// comma-separated items n, n-m or n-; "*" any run, the empty one included.
int MatchPattern(const char *pattern, const char *name);
