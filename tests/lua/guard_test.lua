-- Guard from scripts.
local check = require("check")

-- Guard.Requires names the error kind as a text.
Guard.Requires(true, "InvalidOperationError")
check.raises("The required condition does not hold.", Guard.Requires, false, "InvalidOperationError")
check.raises("Value cannot be null.", Guard.Requires, false, "ArgumentNullError")
check.raises("out of the range of valid values", Guard.Requires, false, "ArgumentOutOfRangeError")
check.raises("unknown error kind 'Nope'", Guard.Requires, true, "Nope")

-- The null and empty checks: {function, value, failing}.
local named = "Value cannot be null. (Parameter 'thing')"
local checks = {
    {Guard.NotEmptyOrNull, "x", false},
    {Guard.NotEmptyOrNull, "", true},
    {Guard.NotEmptyOrNull, nil, true},
    {Guard.NotNull, 0, false},
    {Guard.NotNull, false, false},
    {Guard.NotNull, nil, true},
    {Guard.CountGreaterZero, {1}, false},
    {Guard.CountGreaterZero, {}, true},
    {Guard.CountGreaterZero, nil, true},
}
for _, c in ipairs(checks) do
    if c[3] then
        check.raises(named, c[1], c[2], "thing")
    else
        c[1](c[2], "thing")
    end
end
Guard.ElementNotEmptyOrNull({"a", "b"}, "names")
check.raises("Argument element can not be Empty or Null. (Parameter 'names')",
    Guard.ElementNotEmptyOrNull, {"a", "", "c"}, "names")
check.raises("(Parameter 'names')", Guard.ElementNotEmptyOrNull, nil, "names")
