#include "api_command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <variant>

#include "exports.h"
#include "lua/api_recorder.h"
#include "lua/api_reference.h"
#include "lua/exporters.h"
#include "lua/vm.h"

namespace kiln::app {
namespace {

constexpr const char* DefaultMarkdownPath = "docs/script-api.md";

constexpr const char* Help = R"(Usage: kiln api [--markdown [FILE]] [--luals DIR]

Writes the script API reference from the runtime's registrations: every class scripts see, with
its members, their kinds and Lua signatures.

Options:
  --markdown [FILE]  the reference in Markdown (default: docs/script-api.md; - for stdout)
  --luals DIR        annotation stubs for the Lua language server, one file per namespace;
                     add DIR to the workspace.library setting of the editor
  -h, --help         this text
)";

// The top of the Markdown reference: how the binder maps C++ to Lua, and what the runtime's
// registrations do not show by themselves.
constexpr const char* Preface = R"(# Script API reference

Every class the runtime exports to Lua, with its members, their kinds and signatures. This file
is generated from the binder's registrations by `kiln api --markdown`; do not edit it. After a
change to a script face (`src/*/lua_*.cpp`), regenerate it with
`cmake --build build --target script-api` (a test fails while it is out of date).

## How scripts see the runtime

| C++ side | Lua side |
|---|---|
| class `NetBuffer` in namespace `XNet` | global table `XNet.NetBuffer`; classes of the global namespace are globals (`GameTimer`) |
| constructor (overloads by arity and types) | call the class table: `XNet.NetBuffer(8)`, `XNet.NetBufferReader(bytes)` |
| static method, property, field, constant | dot on the class table: `Messenger.Broadcast("E", 1)`, `GameTimer.Instance`, `Env.StorePath`, `Global.IS_INITLUA = true` |
| instance method | colon: `buf:WriteInt(7)`, `GameTimer.Instance:RegisterTimerEvent(1, f, 3, d)` |
| instance property or field | plain field: `buf.Length`, `buf.Position = 3` |
| enumeration, nested type | table member of its class: `GameTimer.METHOD.METHOD_FUN == 1`, `UIDef.LayerDepth.PopWindow == 3000` |
| `out` / `ref` parameters | extra results after the normal one, in order: `local ok, msg = codec:GetMsg()`, `local group, loader = LoaderQueue.Load(uri)`; a `ref` argument is passed in and its new value returned |
| byte array | Lua string |
| null | nil |
| delegate parameter | a Lua function |
| event member `E` | `obj:add_E(f)`, `obj:remove_E(f)` |
| generic method `F<T>` | the type's class table as first argument: `KilnExtendtions.GetComponentIf(T, obj)` |

## Notes

- Lua listeners of the event bus (`Messenger.AddListener(type, f)` from Lua) take no arguments.
  Scripts receive typed events, with their arguments, through their global function
  "Broadcast": every event the bus delivers calls `Broadcast(type, ...)`.
- A Lua function handed to the runtime as work for a worker thread (`ThreadManager:ChildThread`,
  `ThreadRuner:Task`) is refused with an error: the Lua VM belongs to the main thread. Use
  `ThreadManager:MainThread` or `ThreadManager:DealyCall` for work on the main thread (see the
  README).
- Types are written in the type syntax of the Lua language server: `integer`, `number`,
  `boolean`, `string` (texts and byte arrays), `any`, `T?` (T or nil), `T[]` (a list),
  `table<K, V>` (a map), `fun(arg1: T): R` (a Lua function), class names for objects. Several
  results are listed in order after `->`; `...` takes any further arguments. `obj` stands for an
  object of the class.

)";

struct Options {
    std::optional<std::string> markdown;
    std::optional<std::string> luals;
    bool help = false;
};

// The options, or the message of a usage error.
std::variant<Options, std::string> Parse(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size() && (args[i + 1] == "-" || args[i + 1][0] != '-');
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--markdown") {
            if (options.markdown) {
                return std::string("--markdown is given twice");
            }
            options.markdown = hasValue ? args[++i] : DefaultMarkdownPath;
        } else if (arg == "--luals") {
            if (options.luals) {
                return std::string("--luals is given twice");
            }
            if (!hasValue) {
                return std::string("--luals needs a folder");
            }
            options.luals = args[++i];
        } else {
            return "unknown argument '" + arg + "'";
        }
    }
    if (!options.help && !options.markdown && !options.luals) {
        return std::string("nothing to write: give --markdown [FILE] or --luals DIR");
    }
    return options;
}

bool WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out << text;
        out.close();
    }
    if (!out) {
        std::cerr << "kiln api: cannot write " << path.string() << ": " << std::strerror(errno)
                  << "\n";
        return false;
    }
    return true;
}

}  // namespace

int RunApiCommand(const std::vector<std::string>& args) {
    const auto parsed = Parse(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "kiln api: " << *error << "\n(see kiln api --help)\n";
        return 2;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.help) {
        std::cout << Help;
        return 0;
    }

    lua::LuaVm vm;
    lua::ApiRecorder api(vm.State());
    InstallExports();
    lua::RunExporters(vm.State());

    if (options.markdown) {
        std::ostringstream text;
        text << Preface;
        lua::WriteMarkdownReference(text, api);
        if (*options.markdown == "-") {
            std::cout << text.str();
        } else if (!WriteFile(*options.markdown, text.str())) {
            return 1;
        }
    }
    if (options.luals) {
        const std::filesystem::path folder(*options.luals);
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::cerr << "kiln api: cannot create " << folder.string() << ": " << error.message()
                      << "\n";
            return 1;
        }
        for (const auto& [name, text] : lua::LuaLsStubs(api)) {
            if (!WriteFile(folder / name, text)) {
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace kiln::app
