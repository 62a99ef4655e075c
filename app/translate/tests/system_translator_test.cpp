/*
 * Runs the four system translator commands through the registry, as a dispatcher would. None of
 * them translates: status and prepare answer "unavailable", the language list is empty and opening
 * the settings gives null. Arguments are still checked before that answer.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/events.hpp"
#include "translate/commands.hpp"

namespace pln {
namespace {

TEST(SystemTranslator, AnswersUnavailableWhateverItIsAsked) {
  Registry registry;
  register_system_translator_commands(registry);
  RecordingEmitter emitter;
  App app{emitter, {}};
  // Looks the handler up by name, so the commands must be registered first; object outlives the
  // call that reads it.
  auto call = [&](const char* name, const char* json) {
    const Json object = Json::parse(json);
    const Args args(name, object);
    Call c{app, args};
    return registry.find(name)->handler(c);
  };
  for (const char* name : {"translation_status", "translation_prepare"}) {
    EXPECT_EQ(call(name, R"({"source":"ja","target":"en"})").value(), "unavailable");
    EXPECT_EQ(call(name, R"({"source":null,"target":""})").value(), "unavailable");
    // A null source or blank target is accepted, but target may not be left out.
    auto missing = call(name, R"({"source":"en"})");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("invalid args `target`")) << missing.error();
  }
  EXPECT_EQ(call("translation_languages", R"({})").value(), Json::array());
  EXPECT_EQ(call("translation_languages", R"({"source":"fr"})").value(), Json::array());
  // source may be absent here, yet a number in its place is refused.
  EXPECT_FALSE(call("translation_languages", R"({"source":3})"));
  EXPECT_EQ(call("open_translation_settings", R"({})").value(), nullptr);
}

}  // namespace
}  // namespace pln
