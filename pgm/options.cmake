# The option and hand-off messages of a design. A shared library of its own, so that the messages are
# registered once in a process that holds both the library and a test.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/pgm/h/ruroze_options.pb.cc ${CMAKE_BINARY_DIR}/pgm/h/ruroze_options.pb.h
    COMMAND protobuf::protoc --proto_path=${CMAKE_SOURCE_DIR} --cpp_out=${CMAKE_BINARY_DIR} pgm/h/ruroze_options.proto
    DEPENDS ${CMAKE_SOURCE_DIR}/pgm/h/ruroze_options.proto protobuf::protoc)
add_library(ruroze_options SHARED ${CMAKE_BINARY_DIR}/pgm/h/ruroze_options.pb.cc)
set_target_properties(ruroze_options PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
target_include_directories(ruroze_options PUBLIC ${CMAKE_BINARY_DIR})
target_link_libraries(ruroze_options PUBLIC protobuf::libprotobuf)
