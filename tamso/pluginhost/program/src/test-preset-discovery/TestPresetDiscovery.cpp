// Test support: a preset-discovery library driven by a script, so that tests
// and the fuzz target can make the host tables see any sequence of calls.
//
// The script is set through quonta_test_preset_discovery_set_script, or, when
// that was never called, taken from the environment variable
// QUONTA_TEST_PRESET_DISCOVERY_SCRIPT (for a host started as a child).
// Statements are separated by line feeds or ";". The statements before the
// first "parse" run in preset_discovery_init; "parse NAME" starts the
// statements run by the parse function for a file whose last path component
// is NAME ("*": any file without a section of its own).
//
// Arguments: words, or "quoted" texts with the escapes \" \\ \n \t and \xHH
// (any byte, so invalid UTF-8 too); null is a null pointer; #N is the N-th
// handle the host answered in this init (from 0), bogus a pointer that is no
// handle. Host-table statements: set VENDOR NAME, vst2 SET ID, vst3 SET HEX32,
// reserved1, reserved2, default SET CODE, type ID NAME EXT, type-noparse ID
// NAME EXT, location PATH, link LOCATION TYPE, user LOCATION 0|1,
// location-set LOCATION SET. Receiver statements: error TEXT, bank,
// container, begin PATH LOADID, device CODE, tag TEXT, creator TEXT,
// description TEXT, plugin SET. Either kind may stand in either section: the
// library keeps the last tables it was given and calls them at any time.
// append FILE TEXT appends TEXT and a line feed to FILE (to count inits).
// The library also exports quontaTestPluginGain, so the test plug-in format
// takes it as one of its plug-ins.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pluginhost/PresetDiscoveryApi.h"

namespace {

struct Argument {
    std::string text;
    bool isNull = false;
};

struct Statement {
    std::string command;
    std::vector<Argument> arguments;
};

struct Section {
    std::string file; // empty for init
    std::vector<Statement> statements;
};

std::string script;
bool scriptSet = false;
std::vector<void*> handles;
const preset_discovery_host* lastHost = nullptr;
const preset_metadata_receiver* lastReceiver = nullptr;
char bogusObject;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::vector<Section> parseScript(const std::string& text)
{
    std::vector<Section> sections(1);
    Statement statement;
    auto endStatement = [&]() {
        if (statement.command.empty()) {
            return;
        }
        if (statement.command == "parse") {
            Section section;
            section.file = statement.arguments.empty() ? std::string("*") : statement.arguments[0].text;
            sections.push_back(section);
        } else {
            sections.back().statements.push_back(statement);
        }
        statement = Statement();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == ';') {
            endStatement();
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        Argument token;
        if (c == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                char next = text[i++];
                if (next == '\\' && i < text.size()) {
                    const char escape = text[i++];
                    if (escape == 'n') {
                        next = '\n';
                    } else if (escape == 't') {
                        next = '\t';
                    } else if (escape == 'x' && i + 1 < text.size() && hexValue(text[i]) >= 0 &&
                               hexValue(text[i + 1]) >= 0) {
                        next = static_cast<char>(hexValue(text[i]) * 16 + hexValue(text[i + 1]));
                        i += 2;
                    } else {
                        next = escape;
                    }
                }
                token.text.push_back(next);
            }
            ++i;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != ';' &&
                   text[i] != '\r') {
                token.text.push_back(text[i++]);
            }
            token.isNull = token.text == "null";
        }
        if (statement.command.empty() && !token.isNull) {
            statement.command = token.text;
        } else {
            statement.arguments.push_back(token);
        }
    }
    endStatement();
    return sections;
}

const std::string& currentScript()
{
    if (!scriptSet) {
        const char* fromEnvironment = std::getenv("QUONTA_TEST_PRESET_DISCOVERY_SCRIPT");
        script = fromEnvironment != nullptr ? fromEnvironment : "";
        scriptSet = true;
    }
    return script;
}

const char* text(const Statement& s, std::size_t index)
{
    if (index >= s.arguments.size() || s.arguments[index].isNull) {
        return nullptr;
    }
    return s.arguments[index].text.c_str();
}

std::int32_t number(const Statement& s, std::size_t index)
{
    return index < s.arguments.size() ? static_cast<std::int32_t>(std::strtol(s.arguments[index].text.c_str(), nullptr, 10))
                                      : 0;
}

void* handle(const Statement& s, std::size_t index)
{
    if (index >= s.arguments.size() || s.arguments[index].isNull) {
        return nullptr;
    }
    const std::string& word = s.arguments[index].text;
    if (word == "bogus") {
        return &bogusObject;
    }
    if (word.size() > 1 && word[0] == '#') {
        const long n = std::strtol(word.c_str() + 1, nullptr, 10);
        if (n >= 0 && static_cast<std::size_t>(n) < handles.size()) {
            return handles[static_cast<std::size_t>(n)];
        }
    }
    return nullptr;
}

std::int32_t parsePresetFile(const char* path, const preset_metadata_receiver* receiver, void* userData);

void run(const Statement& s)
{
    const std::string& c = s.command;
    if (c == "append") {
        if (FILE* file = std::fopen(text(s, 0) != nullptr ? text(s, 0) : "", "a")) {
            std::fprintf(file, "%s\n", text(s, 1) != nullptr ? text(s, 1) : "");
            std::fclose(file);
        }
        return;
    }
    const preset_discovery_host* h = lastHost;
    const preset_metadata_receiver* r = lastReceiver;
    if (h != nullptr) {
        if (c == "set") {
            handles.push_back(h->create_plugin_id_set(text(s, 0), text(s, 1)));
        } else if (c == "vst2") {
            h->add_vst2_plugin_id(handle(s, 0), number(s, 1));
        } else if (c == "vst3") {
            std::uint8_t id[16] = {};
            const char* hex = text(s, 1);
            if (hex == nullptr) {
                h->add_vst3_plugin_id(handle(s, 0), nullptr);
            } else {
                for (std::size_t i = 0; i < 16 && hex[2 * i] != 0 && hex[2 * i + 1] != 0; ++i) {
                    const int high = hexValue(hex[2 * i]);
                    const int low = hexValue(hex[2 * i + 1]);
                    id[i] = static_cast<std::uint8_t>((high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low));
                }
                h->add_vst3_plugin_id(handle(s, 0), id);
            }
        } else if (c == "reserved1") {
            h->reserved1();
        } else if (c == "reserved2") {
            h->reserved2();
        } else if (c == "default") {
            h->set_default_device_type(handle(s, 0), number(s, 1));
        } else if (c == "type" || c == "type-noparse") {
            handles.push_back(h->define_file_type(text(s, 0), text(s, 1), text(s, 2),
                                                  c == "type" ? parsePresetFile : nullptr, &bogusObject));
        } else if (c == "location") {
            handles.push_back(h->define_preset_location(text(s, 0)));
        } else if (c == "link") {
            h->add_file_type_to_location(handle(s, 0), handle(s, 1));
        } else if (c == "user") {
            h->set_location_user_presets(handle(s, 0), number(s, 1) != 0);
        } else if (c == "location-set") {
            h->set_location_plugin_id_set(handle(s, 0), handle(s, 1));
        }
    }
    if (r != nullptr) {
        if (c == "error") {
            r->report_error(text(s, 0));
        } else if (c == "bank") {
            r->mark_file_as_bank();
        } else if (c == "container") {
            r->mark_file_as_container();
        } else if (c == "begin") {
            r->begin_contained_preset(text(s, 0), text(s, 1));
        } else if (c == "device") {
            r->set_device_type(number(s, 0));
        } else if (c == "tag") {
            r->add_tag(text(s, 0));
        } else if (c == "creator") {
            r->add_creator(text(s, 0));
        } else if (c == "description") {
            r->set_description(text(s, 0));
        } else if (c == "plugin") {
            r->set_plugin_id_set(handle(s, 0));
        }
    }
}

std::int32_t parsePresetFile(const char* path, const preset_metadata_receiver* receiver, void*)
{
    lastReceiver = receiver;
    std::string name = path != nullptr ? path : "";
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    const std::vector<Section> sections = parseScript(currentScript());
    const Section* chosen = nullptr;
    for (const Section& section : sections) {
        if (!section.file.empty() && section.file == name) {
            chosen = &section;
            break;
        }
    }
    for (const Section& section : sections) {
        if (chosen == nullptr && section.file == "*") {
            chosen = &section;
        }
    }
    if (chosen != nullptr) {
        for (const Statement& statement : chosen->statements) {
            run(statement);
        }
    }
    return 1;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void quonta_test_preset_discovery_set_script(const char* text)
{
    script = text != nullptr ? text : "";
    scriptSet = true;
    lastHost = nullptr;
    lastReceiver = nullptr;
    handles.clear();
}

__attribute__((visibility("default"))) float quontaTestPluginGain()
{
    return 1.0f;
}

__attribute__((visibility("default"))) std::int32_t preset_discovery_init(const preset_discovery_host* host,
                                                                        std::int32_t version)
{
    if (version != 1) {
        return 0;
    }
    lastHost = host;
    handles.clear();
    const std::vector<Section> sections = parseScript(currentScript());
    for (const Statement& statement : sections.front().statements) {
        run(statement);
    }
    return 1;
}

} // extern "C"
