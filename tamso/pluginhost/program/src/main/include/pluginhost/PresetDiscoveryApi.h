#pragma once

/* The C interface between the plug-in host program and a preset-discovery
 * library of another maker. The library exports one function,
 * "preset_discovery_init"; the host calls it once per load with its host
 * table, and the library describes itself by calling the table. Later the host
 * calls a file type's parse function for one preset file, and the library
 * reports that file's metadata through the receiver table.
 *
 * Texts are NUL-terminated UTF-8; a null pointer is the empty text. Handles
 * are the host's: the library only hands them back. Both tables are valid only
 * during the call they are passed to. Plain C: makers build against it alone.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct preset_metadata_receiver preset_metadata_receiver;

/* One preset file's reader; its result is ignored. */
typedef int32_t (*preset_discovery_parse_preset_file)(const char* path, const preset_metadata_receiver* receiver,
                                                      void* userData);

typedef struct preset_discovery_host {
    void* (*create_plugin_id_set)(const char* pluginVendor, const char* pluginName);
    void (*add_vst2_plugin_id)(void* pluginIdSet, int32_t id);
    /* 16 bytes, kept as given. */
    void (*add_vst3_plugin_id)(void* pluginIdSet, const uint8_t* id);
    void (*reserved1)(void);
    void (*reserved2)(void);
    /* 0 instrument, 1 audio effect, 2 note effect, 3 note detector. */
    void (*set_default_device_type)(void* pluginIdSet, int32_t deviceType);
    /* parse may be null; userData is handed back to it unchanged. */
    void* (*define_file_type)(const char* id, const char* name, const char* extension,
                              preset_discovery_parse_preset_file parse, void* userData);
    void* (*define_preset_location)(const char* location);
    void (*add_file_type_to_location)(void* location, void* fileType);
    void (*set_location_user_presets)(void* location, bool userPresets);
    void (*set_location_plugin_id_set)(void* location, void* pluginIdSet);
} preset_discovery_host;

struct preset_metadata_receiver {
    void (*report_error)(const char* error_message);
    void (*mark_file_as_bank)(void);
    void (*mark_file_as_container)(void);
    void (*begin_contained_preset)(const char* path, const char* presetLoadId);
    void (*set_device_type)(int32_t deviceType);
    void (*add_tag)(const char* tag);
    void (*add_creator)(const char* creator);
    void (*set_description)(const char* description);
    void (*set_plugin_id_set)(void* pluginIdSet);
};

/* The export; the host passes version 1 and ignores the result. */
typedef int32_t (*preset_discovery_init_function)(const preset_discovery_host* host, int32_t version);

#define PRESET_DISCOVERY_INIT_NAME "preset_discovery_init"

#ifdef __cplusplus
}
#endif
