// Descriptions: the XML of the assembler, read with and without its schema, under the conditions of
// a full run.
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/xml/pgm_common_xml.h"
#include "host/xml/pgm_common_xml_element.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ruroze_fuzz::start();
    const std::string path = ruroze_fuzz::scratch_file("description.xml", data, size);
    static const std::string schema = std::string(RUROZE_PROGRAMMER_DIR) + "/xsd/tolven_bitstream_asm_rbf.xsd";
    for (const std::string& with : {std::string(), schema}) {
        ruroze_fuzz::attempt([&] {
            std::unique_ptr<PGM_COMMON_XML_ELEMENT> root(
                PGM_COMMON_XML::parse_xml(0, path, with, true, "FULL", "", "DEVICE=kx5"));
        });
    }
    return 0;
}
