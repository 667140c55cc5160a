// schema-dump: registers the engine's schema modules in a fresh model and
// prints the canonical text of what the model holds, for golden tests and
// reviews of schema changes.
//
//   schema-dump [--model engine|protocol] [-o FILE]

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "RegisterProtocolSchemaModules.h"
#include "RegisterSchemaModules.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/Model.h"
#include "modrix/gen/CanonicalDump.h"

int main(int argc, char** argv)
{
    const char* output = nullptr;
    std::string modelName = "engine";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
            modelName = argv[++i];
        } else {
            std::fprintf(stderr, "usage: schema-dump [--model engine|protocol] [-o FILE]\n");
            return 2;
        }
    }
    base::core::SmartPtr<modrix::core::Model> model(new modrix::core::Model());
    if (modelName == "engine") {
        quonta::schema::registerSchemaModules(*model);
    } else if (modelName == "protocol") {
        modrix::protocol::registerProtocolSchemaModules(*model);
    } else {
        std::fprintf(stderr, "schema-dump: no model %s; the schema has engine and protocol\n", modelName.c_str());
        return 2;
    }
    std::string text = modrix::gen::canonicalDump(*model);
    if (!output) {
        std::cout << text;
        return std::cout.good() ? 0 : 1;
    }
    std::ofstream file(output, std::ios::binary);
    file << text;
    return file.good() ? 0 : 1;
}
