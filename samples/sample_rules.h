#pragma once

// Rules of the sample devices that both the programmer folder and the sample designs follow.
namespace ruroze_samples {

// The core sector type that carries no configuration data: designs leave its places empty.
constexpr const char* NO_DATA_TYPE = "dummy";

}  // namespace ruroze_samples
