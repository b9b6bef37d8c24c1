# What each fuzz target is built from, read by the clang fuzz build and by every ordinary build
# (which links each target with a small file-reading driver, so that a source a target needs and
# lacks shows at once, not only in the separate clang build).
set(FUZZ_CRITERIA_SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_criteria.cpp ${CMAKE_SOURCE_DIR}/src/data/Criteria.cpp
                          ${CMAKE_SOURCE_DIR}/src/data/LikePattern.cpp)
set(FUZZ_MDBREADER_SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_mdbreader.cpp
                           ${CMAKE_SOURCE_DIR}/src/data/import/MdbReader.cpp ${CMAKE_SOURCE_DIR}/src/data/FileAccess.cpp)
