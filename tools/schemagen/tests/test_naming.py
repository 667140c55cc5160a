"""Generated names follow the schema names letter by letter."""

import unittest

from schemagen import model as m
from schemagen import naming


class GeneratedNames(unittest.TestCase):
    def test_camel_case_keeps_letters_after_the_first(self):
        for schema_name, upper, lower in [
            ("track_group", "TrackGroup", "trackGroup"),
            ("vst3_plugin_device_contents", "Vst3PluginDeviceContents", "vst3PluginDeviceContents"),
            ("audio_io_device_connection_state", "AudioIoDeviceConnectionState", "audioIoDeviceConnectionState"),
            ("MIDI_OMNI_source", "MIDIOMNISource", "mIDIOMNISource"),
            ("ask_engine_to_process_render_queue", "AskEngineToProcessRenderQueue",
             "askEngineToProcessRenderQueue"),
        ]:
            with self.subTest(schema_name):
                self.assertEqual(naming.upper_camel(schema_name), upper)
                self.assertEqual(naming.lower_camel(schema_name), lower)

    def test_accessors_follow_engine_words_and_flags(self):
        def attr(type_, flags=(), engine=()):
            return m.Member("active", 1, m.ATTRIBUTE, "x", type=type_,
                            flags=frozenset(flags), engine=frozenset(engine))
        cases = [
            (attr("bool", engine=["publish", "set"]), ["getActive", "publishActive", "setActive"]),
            (attr("bool", flags=["no_generic_publish"]), ["getActive"]),
            (attr("bool"), ["getActive", "setActive"]),  # generic publish supplies applyValue
            (attr("enum", flags=["no_generic_publish"]), ["getActive", "setActive"]),
            (m.Member("settings", 2, m.TO_ONE, "x", flags=frozenset(["settable"])),
             ["getSettings", "setSettings"]),
            (m.Member("master_track", 3, m.TO_ONE, "x"), ["getMasterTrack"]),
            (m.Member("owned_main_tracks", 4, m.TO_MANY, "x"),
             ["getOwnedMainTracksCount", "getOwnedMainTracksAt", "indexInOwnedMainTracks",
              "insertIntoOwnedMainTracks", "removeFromOwnedMainTracks", "clearOwnedMainTracks"]),
            (m.Member("engine_connected", 5, m.OPERATION, "x"), ["engineConnected"]),
            (m.Member("object_id", 6, m.ATTRIBUTE, "x", type="int32", accessor="target_object_id"),
             ["getTargetObjectId", "setTargetObjectId"]),
        ]
        for member, expected in cases:
            with self.subTest(member.name):
                self.assertEqual(naming.accessors(member), expected)

    def test_int32_storage_is_the_narrowest_width_holding_the_range(self):
        for low, high, bits in [(-1, 15, 8), (-128, 127, 8), (0, 128, 16), (1, 10000, 16),
                                (-32769, 0, 32), (None, None, 32)]:
            with self.subTest(range=(low, high)):
                self.assertEqual(naming.int32_storage_bits(low, high), bits)


if __name__ == "__main__":
    unittest.main()
