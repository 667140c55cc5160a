package com.quonta.tmo.headless;

import com.quonta.tmo.app.QuontaStudioMain;

public class QuontaStudioHeadlessMain {
    public static void main(String[] args) throws Exception {
        QuontaStudioMain.record("headless", args);
    }
}
