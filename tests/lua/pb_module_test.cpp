/*
 * Tests the pb module through the host: which VMs preload it, that schemas belong to one VM, and
 * how decoding treats good and malformed bytes. TallySchema builds a serialized descriptor set in
 * memory, which a chunk receives as its argument and hands to pb.load. That load has to come
 * before a VM can find or decode host.Tally.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.pb.h>

#include <string>

#include "lua/lua_error.h"
#include "lua/native_modules.h"
#include "lua/vm.h"

namespace {

using lua::LuaVm;

// A descriptor set with one file: package host; message Tally { repeated sint64 counts = 1; }
std::string TallySchema() {
    google::protobuf::FileDescriptorSet set;
    google::protobuf::FileDescriptorProto* file = set.add_file();
    file->set_name("host.proto");
    file->set_package("host");
    // The syntax matters to the decode test: proto3 makes the repeated field packed without an
    // explicit option.
    file->set_syntax("proto3");
    google::protobuf::DescriptorProto* message = file->add_message_type();
    message->set_name("Tally");
    google::protobuf::FieldDescriptorProto* field = message->add_field();
    field->set_name("counts");
    field->set_number(1);
    field->set_label(google::protobuf::FieldDescriptorProto::LABEL_REPEATED);
    field->set_type(google::protobuf::FieldDescriptorProto::TYPE_SINT64);
    return set.SerializeAsString();
}

TEST(PbModule, TheGameVmPreloadsPbAndTheEditorVmDoesNot) {
    LuaVm game;
    lua::AddGameModules(game);
    EXPECT_EQ(game.DoString<std::string>("return type(require('pb').decode)"), "function");

    LuaVm editor;
    lua::AddEditorModules(editor);
    EXPECT_THROW(editor.DoString("require('pb')"), lua::LuaError);
}

TEST(PbModule, EachVmHasItsOwnSchemas) {
    LuaVm first;
    LuaVm second;
    lua::AddGameModules(first);
    lua::AddGameModules(second);
    // The extra parentheses keep just the first result of load. The type lookup then answers with
    // a leading dot, the fully qualified form.
    EXPECT_TRUE(first.DoString<bool>("return (require('pb').load(...))", "load", TallySchema()));
    EXPECT_EQ(first.DoString<std::string>("return require('pb').type('host.Tally')"),
              ".host.Tally");
    EXPECT_TRUE(second.DoString<bool>("return require('pb').type('host.Tally') == nil"));
}

TEST(PbModule, MalformedBytesRaiseLuaErrorsInTheHost) {
    LuaVm vm;
    lua::AddGameModules(vm);
    // pb stays a global because the later chunks of this test use it without another require.
    vm.DoString("pb = require('pb'); assert(pb.load(...))", "load", TallySchema());

    // Packed sint64 (proto3 packs by default): zigzag-encoded 1, -1 and 2^63-1.
    std::string bytes = "\x0a\x0c\x02\x01\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01";
    // The largest value shows that integers stay exact: a double would round 2^63-1 up to 2^63.
    EXPECT_EQ(vm.DoString<std::string>(
                  "local t = pb.decode('host.Tally', ...) return table.concat(t.counts, ',')",
                  "decode", bytes),
              "1,-1,9223372036854775807");

    try {
        // The length byte announces five bytes but one follows, so the decoder must stop instead
        // of reading on.
        vm.DoString("pb.decode('host.Tally', ...)", "decode", std::string("\x0a\x05\x02"));
        FAIL() << "malformed bytes decoded";
    } catch (const lua::LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("pb.decode: length past the end"), std::string::npos)
            << e.what();
    }
    // Empty input is a valid message, and its repeated field is an empty table rather than nil.
    EXPECT_EQ(vm.DoString<int>("return #pb.decode('host.Tally', '').counts"), 0)
        << "the VM keeps working after the error";
}

}  // namespace
