-- Arr from scripts: Lua arrays of any values, "ref" arrays returned after the normal result.
local check = require("check")

local five = {1, 2, 3, 4, 5}

-- Windows: {start, length, expected}; a nil length runs to the end.
local windows = {
    {-2, nil, {4, 5}},
    {1, -1, {2, 3, 4}},
    {0, nil, {1, 2, 3, 4, 5}},
    {1, 2, {2, 3}},
    {9, nil, {}},
    {-9, 2, {1, 2}},
}
for _, w in ipairs(windows) do
    local what = "window " .. w[1] .. "," .. tostring(w[2])
    check.list(Arr.Slice(five, w[1], w[2]), w[3], "Slice " .. what)
    local reversed = {}
    for i = #w[3], 1, -1 do reversed[#reversed + 1] = w[3][i] end
    check.list(Arr.Reverse(five, w[1], w[2]), reversed, "Reverse " .. what)
end

-- Splice returns the removed window and the new array; the caller's table is untouched.
local removed, spliced = Arr.Splice(five, 1, 2, {"x", "y", "z"})
check.list(removed, {2, 3}, "Splice removed")
check.list(spliced, {1, "x", "y", "z", 4, 5}, "Splice source")
check.list(five, {1, 2, 3, 4, 5}, "the caller's table")
removed, spliced = Arr.Splice(five, 0)
check.list(removed, five, "Splice of everything")
check.list(spliced, {}, "nothing left")

-- Pop, Shift, Push, Unshift.
local last, rest = Arr.Pop({1, 2, 3})
check.equal(last, 3, "Pop")
check.list(rest, {1, 2}, "Pop rest")
local first, tail = Arr.Shift({"a", "b"})
check.equal(first, "a", "Shift")
check.list(tail, {"b"}, "Shift rest")
check.raises("Arr.Pop: the array is empty", Arr.Pop, {})
check.raises("Arr.Shift: the array is empty", Arr.Shift, {})
local length, pushed = Arr.Push({1}, {2, 3})
check.equal(length, 3, "Push length")
check.list(pushed, {1, 2, 3}, "Push")
check.raises("Arr.Push: elements is null", Arr.Push, {1}, nil)
length, pushed = Arr.Unshift({3}, {1, 2})
check.equal(length, 3, "Unshift length")
check.list(pushed, {1, 2, 3}, "Unshift")

-- IndexOf: {source, match, expected}. Elements compare as Lua's raw equality.
local shared = {}
local cases = {
    {{1, 2, 3, 2, 3}, {2, 3}, 1},
    {{1, 2, 3}, {4}, -1},
    {{1, 2, 3}, {}, -1},
    {nil, {1}, -1},
    {{1, 2, 3}, nil, -1},
    {{1, 2.0, 3}, {2}, 1},
    {{"a", shared, true}, {shared, true}, 1},
    {{"a", {}, true}, {{}}, -1},
}
for i, c in ipairs(cases) do
    check.equal(Arr.IndexOf(c[1], c[2]), c[3], "IndexOf case " .. i)
end

-- Chunk of five elements by two.
local pieces = Arr.Chunk(five, 2)
check.equal(#pieces, 3, "Chunk pieces")
check.list(pieces[1], {1, 2}, "piece 1")
check.list(pieces[2], {3, 4}, "piece 2")
check.list(pieces[3], {5}, "piece 3")
check.equal(#Arr.Chunk({}, 2), 0, "Chunk of nothing")

-- Fill: max(start, #source) + length elements; default elements are nil.
check.list(Arr.Fill(1, 2, "v", {1, 2, 3}), {1, "v", "v", 2, 3}, "Fill into a source")
local holes = Arr.Fill(2, 2, "v")
check.equal(holes[1], nil, "Fill hole 1")
check.equal(holes[2], nil, "Fill hole 2")
check.equal(holes[3], "v", "Fill 3")
check.equal(holes[4], "v", "Fill 4")
check.raises("(Parameter 'start')", Arr.Fill, -1, 1, "v")
check.raises("(Parameter 'length')", Arr.Fill, 0, 0, "v")

-- Callbacks are Lua functions; their errors reach the caller.
check.list(Arr.Filter(five, function(x) return x % 2 == 1 end), {1, 3, 5}, "Filter")
check.list(Arr.Map(five, function(x) return x * x end), {1, 4, 9, 16, 25}, "Map")
check.equal(Arr.Reduce(five, function(carry, x) return carry .. x end, ">"), ">12345", "Reduce")
check.equal(Arr.Reduce({}, function() return "x" end, 7), "7", "Reduce of nothing")
check.equal(Arr.Reduce({1}, function() return nil end, "x"), nil, "Reduce to null")
check.raises("(Parameter 'predicate')", Arr.Filter, five, nil)
check.raises("(Parameter 'callback')", Arr.Map, five, nil)
check.raises("boom", Arr.Map, five, function() error("boom") end)

-- Shuffle, Rand, Merge.
local shuffled = Arr.Shuffle({"a", "b", "c", "d", "e"}, 11)
check.list(shuffled, Arr.Shuffle({"a", "b", "c", "d", "e"}, 11), "Shuffle with a seed")
table.sort(shuffled)
check.list(shuffled, {"a", "b", "c", "d", "e"}, "Shuffle keeps the elements")
check.list(Arr.Shuffle({1, 2}), {2, 1}, "two elements swap")
check.list(Arr.Shuffle({7}), {7}, "one element")
check.equal(#Arr.Rand(five, 0), 1, "Rand of at least one")
local picked = Arr.Rand({"only"}, 3)
check.equal(picked[1], "only", "Rand slot 1")
check.equal(picked[2], nil, "Rand default slot")
check.list(Arr.Merge({{1}, {}, {2, 3}}), {1, 2, 3}, "Merge")

-- A nil array raises argument-null naming it.
check.raises("Value cannot be null. (Parameter 'source')", Arr.Slice, nil, 0)
check.raises("(Parameter 'source')", Arr.Pop, nil)
check.raises("(Parameter 'elements')", Arr.Unshift, {}, nil)
check.raises("(Parameter 'sources')", Arr.Merge, nil)
