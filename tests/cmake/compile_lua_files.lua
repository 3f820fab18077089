-- Compiles, without running, every Lua file given as an argument; fails on the first that has
-- a syntax error.
for _, file in ipairs(arg) do
    assert(loadfile(file))
end
