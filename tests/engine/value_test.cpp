#include "engine/value.h"

#include <gtest/gtest.h>

#include "engine/errors.h"

namespace {

TEST(ValueTest, KindsAndTypedReads) {
    EXPECT_TRUE(engine::Value().IsNull());
    EXPECT_EQ(engine::Value(7).AsInteger(), 7);
    EXPECT_EQ(engine::Value(2.0).AsInteger(), 2);
    EXPECT_DOUBLE_EQ(engine::Value(3).AsNumber(), 3.0);
    EXPECT_EQ(engine::Value("x").AsString(), "x");
    EXPECT_TRUE(engine::Value(true).AsBoolean());
    EXPECT_THROW(engine::Value("x").AsInteger(), engine::ArgumentError);
    EXPECT_THROW(engine::Value(2.5).AsInteger(), engine::ArgumentError);
}

TEST(ValueTest, ObjectsKeepTheirTypeAndIdentity) {
    struct Record {
        int a = 1;
    };
    auto record = std::make_shared<Record>();
    engine::Value v(record);
    EXPECT_EQ(v.AsObject<Record>(), record);
    EXPECT_EQ(v.AsObject<int>(), nullptr);
    EXPECT_EQ(v, engine::Value(record));
    EXPECT_NE(v, engine::Value(std::make_shared<Record>()));
    EXPECT_EQ(v.TypeName(), "Record");
    struct Plain {
        int b;
    };
    EXPECT_EQ(engine::ToValue(Plain{4}).AsObject<Plain>()->b, 4);
    EXPECT_TRUE(engine::ToValue(std::string("s")).IsString());
}

}  // namespace
