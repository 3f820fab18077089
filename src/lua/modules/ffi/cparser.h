#pragma once
// The declaration parser of the ffi module: the subset of C that interfaces are written in
// (typedefs, structs, unions, enums, arrays, pointers, function prototypes, extern variables and
// integer constants). Each "$" in the text takes the next parameter. Errors throw CError.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lua/modules/ffi/ctype.h"

namespace lua::ffi {

struct TypeParam {
    enum class Kind { Type, Name, Number } kind = Kind::Type;
    const CType* type = nullptr;
    std::string name;
    std::int64_t number = 0;
};

// Adds the declarations of `text` to the table.
void ParseDeclarations(TypeTable& table, std::string_view text,
                       const std::vector<TypeParam>& params = {});

// One type without a name, as in a cast: "int *", "struct point [?]", "int (*)(int)". "[?]" is
// allowed for the outermost array only.
const CType* ParseTypeName(TypeTable& table, std::string_view text,
                           const std::vector<TypeParam>& params = {});

}  // namespace lua::ffi
