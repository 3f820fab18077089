-- Str from scripts: UTF-8 texts whose characters are code points.
local check = require("check")

-- Is: {pattern, value, expected}.
local wildcards = {
    {"a*c", "abbc", true},
    {"a*c", "abcd", false},
    {"*", "", true},
    {"a?c", "abc", false},
    {"*.lua", "main.lua", true},
    {"日*", "日本", true},
}
for _, w in ipairs(wildcards) do
    check.equal(Str.Is(w[1], w[2]), w[3], "Is " .. w[1] .. " / " .. w[2])
end
-- A long text with many asterisks, which a backtracking engine could not walk through.
local long = string.rep("a", 100000) .. "b"
check.equal(Str.Is(string.rep("*a", 2000) .. "*b", long), true, "long match")
check.equal(Str.Is(string.rep("*a", 2000) .. "*c", long), false, "long mismatch")
check.equal(Str.AsteriskWildcard("a*c.d"), "a.*?c\\.d", "AsteriskWildcard")

-- Pad: {str, length, padStr, type, expected}.
local P = Str.PadTypes
check.equal(P.Both, 0, "PadTypes.Both")
local pads = {
    {"abc", 8, "ab", P.Both, "ababcaba"},
    {"abc", 8, "ab", P.Left, "ababaabc"},
    {"abc", 8, "ab", P.Right, "abcababa"},
    {"abc", 5, nil, P.Both, " abc "},
    {"abc", 2, "-", P.Both, "abc"},
    {"本", 3, "-", P.Left, "--本"},
}
for _, p in ipairs(pads) do
    check.equal(Str.Pad(p[1], p[2], p[3], p[4]), p[5], "Pad " .. p[1] .. " to " .. p[2])
end

-- Truncate: {str, length, separator, mission, expected}.
local truncations = {
    {"abcdefghij", 10, nil, nil, "abcdefg..."},
    {"abcdefghij", 11, nil, nil, "abcdefghij"},
    {"abcdefghij", 2, nil, nil, "..."},
    {"abcdefghij", 5, nil, "!", "abcd!"},
    {"hello big world", 13, " ", nil, "hello big..."},
    {"日本語のテキスト", 6, nil, nil, "日本語..."},
}
for _, t in ipairs(truncations) do
    check.equal(Str.Truncate(t[1], t[2], t[3], t[4]), t[5], "Truncate " .. t[1] .. " to " .. t[2])
end
check.equal(Str.Truncate(nil, 3), nil, "Truncate of nil")

-- Repeat, Split, Reverse, Shuffle.
check.equal(Str.Repeat("ab", 0), "ab", "Repeat 0")
check.equal(Str.Repeat("ab", 3), "ababab", "Repeat 3")
check.raises("(Parameter 'num')", Str.Repeat, "ab", -1)
check.list(Str.Split("日本語ab", 2), {"日本", "語a", "b"}, "Split")
check.raises("(Parameter 'length')", Str.Split, "abc", 0)
check.equal(Str.Reverse("日本x"), "x本日", "Reverse")
check.equal(Str.Reverse(""), "", "Reverse of nothing")
check.equal(Str.Shuffle("ab"), "ba", "two characters swap")
check.equal(#Str.Shuffle("hello", 4), 5, "Shuffle keeps the length")

-- SubstringCount: {str, subStr, start, length, comparison, expected}.
local C = Str.StringComparison
local counts = {
    {"aaaa", "aa", nil, nil, nil, 2},
    {"abcabc", "abc", -3, nil, nil, 1},
    {"abcabc", "abc", 0, -1, nil, 1},
    {"ABCabc", "abc", 0, nil, C.OrdinalIgnoreCase, 2},
    {"ABCabc", "abc", 0, nil, C.Ordinal, 1},
}
for i, c in ipairs(counts) do
    check.equal(Str.SubstringCount(c[1], c[2], c[3], c[4], c[5]), c[6], "SubstringCount " .. i)
end
check.raises("Value cannot be null. (Parameter 'subStr')", Str.SubstringCount, "abc", "")
check.raises("(Parameter 'subStr')", Str.SubstringCount, "abc", nil)

-- After, Contains, Replace, ReplaceFirst, ReplaceLast.
check.equal(Str.After("key=value=x", "="), "value=x", "After")
check.equal(Str.After("key", "="), "key", "After without a match")
check.equal(Str.Contains("hello", {"x", "ell"}), true, "Contains")
check.equal(Str.Contains("hello", {}), false, "Contains of no needles")
check.equal(Str.Replace({"a", "b"}, "-", "abc"), "--c", "Replace")
check.equal(Str.Replace({"a"}, nil, "abc"), "bc", "Replace with nil")
check.raises("Argument element can not be Empty or Null. (Parameter 'matches')", Str.Replace, {""}, "-", "abc")
check.equal(Str.ReplaceFirst("-", "+", "a-b-c"), "a+b-c", "ReplaceFirst")
check.equal(Str.ReplaceLast("-", "+", "a-b-c"), "a-b+c", "ReplaceLast")
check.equal(Str.ReplaceLast("x", "+", "a-b-c"), "a-b-c", "ReplaceLast without a match")

-- Random.
local text = Str.Random(100)
check.equal(#text, 100, "Random length")
check.truthy(text:match("^[%w]+$"), "Random gives letters and digits")
check.equal(Str.Random(20, 9), Str.Random(20, 9), "Random with a seed")
check.raises("(Parameter 'length')", Str.Random, 0)

-- A nil text raises argument-null naming it.
check.raises("Value cannot be null. (Parameter 'str')", Str.Reverse, nil)
check.raises("(Parameter 'pattern')", Str.Is, nil, "x")
check.raises("(Parameter 'value')", Str.Is, "x", nil)
