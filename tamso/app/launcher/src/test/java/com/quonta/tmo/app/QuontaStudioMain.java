package com.quonta.tmo.app;

import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

// Stands in for the user interface: records how the launcher started it, in
// the working directory (the launcher's installation).
public class QuontaStudioMain {
    public static void main(String[] args) throws Exception {
        record("app", args);
    }

    public static void record(String kind, String[] args) throws Exception {
        List<String> lines = new ArrayList<>();
        lines.add("class " + kind);
        for (String argument : args) {
            lines.add("arg " + argument);
        }
        for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            lines.add("option " + option);
        }
        Files.write(Paths.get("launch-record.txt"), lines, StandardCharsets.UTF_8);
    }
}
