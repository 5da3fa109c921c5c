#pragma once

#include <cstdint>
#include <string>

// Records a firmware image that went into the bitstream in the SOF device information, for the host:
// the label "<file name> (<source>)" and the SHA-256 of the image. Nothing without a SOF reader.
void ruroze_record_firmware_hash(void* sof_reader, const std::string& filepath, const std::string& source,
                                 const unsigned char* image, uint32_t size);
