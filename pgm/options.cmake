# The option, hand-off and writeback messages. A shared library of its own, so that the messages are
# registered once in a process that holds both the library and a test.
set(RUROZE_MESSAGES ruroze_options ruroze_writeback)
set(RUROZE_MESSAGE_SOURCES)
foreach(m ${RUROZE_MESSAGES})
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/pgm/h/${m}.pb.cc ${CMAKE_BINARY_DIR}/pgm/h/${m}.pb.h
        COMMAND protobuf::protoc --proto_path=${CMAKE_SOURCE_DIR} --cpp_out=${CMAKE_BINARY_DIR} pgm/h/${m}.proto
        DEPENDS ${CMAKE_SOURCE_DIR}/pgm/h/${m}.proto protobuf::protoc)
    list(APPEND RUROZE_MESSAGE_SOURCES ${CMAKE_BINARY_DIR}/pgm/h/${m}.pb.cc)
endforeach()
add_library(ruroze_options SHARED ${RUROZE_MESSAGE_SOURCES})
set_target_properties(ruroze_options PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
target_include_directories(ruroze_options PUBLIC ${CMAKE_BINARY_DIR})
target_link_libraries(ruroze_options PUBLIC protobuf::libprotobuf)
