package com.quonta.tmo.app;

import java.io.DataInputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.lang.management.ManagementFactory;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

// Stands in for the user interface: records how the launcher started it, in
// the working directory (the launcher's installation). Given
// "--stand-in-server" it first serves one hand-over as the user interface
// does: it writes its port to the port file, takes one "simple-command"
// connection and keeps the lines it receives in hand-over.txt.
public class QuontaStudioMain {
    public static void main(String[] args) throws Exception {
        if (Arrays.asList(args).contains("--stand-in-server")) {
            serveOneHandOver();
        }
        record("app", args);
    }

    static void serveOneHandOver() throws Exception {
        try (ServerSocket server = new ServerSocket(0, 4, InetAddress.getLoopbackAddress())) {
            Path folder = Paths.get(System.getenv("XDG_DATA_HOME"), "Quonta Studio");
            Files.createDirectories(folder);
            Path portFile = folder.resolve("server-port");
            Path written = folder.resolve("server-port.new");
            Files.write(written, ByteBuffer.allocate(4).putInt(server.getLocalPort()).array());
            Files.move(written, portFile, java.nio.file.StandardCopyOption.ATOMIC_MOVE);
            try (Socket connection = server.accept()) {
                InputStream in = connection.getInputStream();
                // Protocol number, kind, and the service name twice.
                new DataInputStream(in).readFully(new byte[4 + 1 + 2 * (4 + "simple-command".length())]);
                OutputStream out = connection.getOutputStream();
                out.write(0);
                out.flush();
                Files.write(Paths.get("hand-over.txt"), in.readAllBytes());
            }
        }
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
