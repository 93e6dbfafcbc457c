/*
 * Answers the page's greet command: handle_page_command checks the arguments step by step, rejects
 * the call at the first mismatch, and otherwise resolves it with a greeting. The return value says
 * whether the command was recognised, not whether it succeeded.
 */
#include "greet.h"

namespace selvaro {
namespace {

const std::string InvalidName = "invalid args `name` for command `greet`: ";

// Booleans and numbers are described with their value, containers only by kind, so 5 is named as
// an integer with its digits and [1] just as a sequence.
std::string describe_value(const shell::Json& value) {
    switch (value.type()) {
        case shell::Json::value_t::null: return "null";
        case shell::Json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case shell::Json::value_t::number_integer:
        case shell::Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case shell::Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case shell::Json::value_t::array: return "sequence";
        case shell::Json::value_t::object: return "map";
        default: return "value";
    }
}

}  // namespace

bool handle_page_command(shell::PageCall& call) {
    if (call.command != "greet") return false;

    if (std::holds_alternative<shell::RawBody>(call.arguments)) {
        call.reject(InvalidName +
                    "command greet expected a value for key name but the IPC call used a bytes payload");
        return true;
    }
    const auto& arguments = std::get<shell::Json>(call.arguments);
    // An object without the key is rejected here; a key holding null goes on and is rejected by
    // its type instead.
    if (!arguments.is_object() || !arguments.contains("name")) {
        call.reject(InvalidName + "command greet missing required key name");
        return true;
    }
    const auto& name = arguments["name"];
    if (!name.is_string()) {
        call.reject(InvalidName + "invalid type: " + describe_value(name) + ", expected a string");
        return true;
    }
    call.resolve("Hello, " + name.get<std::string>() + "! You've been greeted from C++!");
    return true;
}

}  // namespace selvaro
