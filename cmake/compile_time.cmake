# What keeps the build short: sources compiled in batches (unity builds) for
# the effect, the headless host, the test programs and the other programs made
# of many small files, and one precompiled header shared by the test programs.
#
# A unity build compiles a batch of a target's sources as one translation unit,
# so the headers they share are read and compiled once per batch. The code
# made is the same; the golden picture tests hold that. A source given its own
# compile options or definitions (a processor-specific file, for example) is
# left out of the batches by CMake and compiled alone. Switch the batches off
# (-DONDRAVELL_UNITY_BUILD=OFF) to rebuild single files quickly while editing.
option(ONDRAVELL_UNITY_BUILD "Compile the effect, the headless host, the tools, the tests and the benchmarks in batches" ON)

# Sources compiled alone: each has helpers in an anonymous namespace whose
# names another source of its target uses too (kSuite, kPi, Clamp01 and the
# like), which would clash in a batch. A new clash shows as a redefinition
# error in a unity_*.cxx file: add the file named in the error here.
set(ONDRAVELL_UNITY_ALONE
  bench/flow_noise_bench.cpp
  bench/footage_bench.cpp
  bench/frame_render_bench.cpp
  bench/layer_bench.cpp
  bench/layer_grid_bench.cpp
  bench/raster_bench.cpp
  controls/enabling_rules.cpp
  controls/solo.cpp
  flow/flow_settings_read.cpp
  headless/collection_suite.cpp
  headless/comp_suite.cpp
  headless/handle_suite.cpp
  headless/item_suite.cpp
  headless/iterate_suite.cpp
  headless/layer_render_options_suite.cpp
  headless/layer_suite.cpp
  headless/light_suite.cpp
  headless/memory_suite.cpp
  headless/output_file.cpp
  headless/param_streams.cpp
  headless/param_utils_suite.cpp
  headless/persistent_data.cpp
  headless/render_suite.cpp
  headless/stream_service.cpp
  headless/utility_suite.cpp
  headless/world_suite.cpp
  headless/world_transform_suite.cpp
  params/param_reads_at.cpp
  render/lighting.cpp
  render/rods.cpp
  render/shadow_maps.cpp
  scene/distance_sequence.cpp
  scene/layer_inputs.cpp
  scene/layer_sequence.cpp
  scene/look_atlases.cpp
  scene/occluders.cpp
  scene/zones.cpp
  sim/collider_geometry.cpp
  sim/collision_response.cpp
  sim/contact_step.cpp
  sim/moving_layers.cpp
  sim/sliding_contact.cpp
  sim/stepped_path.cpp
  sim/zone_effects.cpp
  tests/flow/flow_sample_test.cpp
  tests/flow/octave_sum_test.cpp
  tests/project/project_suites_test.cpp
  tests/records/curve_record_test.cpp
  tests/records/gradient_record_test.cpp
  tests/render/golden_test.cpp
  tests/render/raster_depths_test.cpp
  tests/render/raster_paths_test.cpp
  tests/render/raster_shapes_test.cpp
  tests/render/render_commands_test.cpp
  tests/render/rods_test.cpp
  tests/render/smart_pre_render_test.cpp
  tests/render/sprite_raster_test.cpp
  tests/render/stepped_scene_test.cpp
  tests/render/threaded_frame_test.cpp
  tests/scene/shading_lights_test.cpp
  tests/scene/transform_reads_test.cpp
  tests/scene/transform_test.cpp
  tests/scene/zones_test.cpp
  tests/sim/collider_geometry_test.cpp
  tests/sim/path_trace_test.cpp
  tests/sim/zone_effects_test.cpp
  tests/tools/board_picture_test.cpp
  tests/tools/command_line_test.cpp
  tests/tools/controls_command_test.cpp
  tests/tools/endings_test.cpp
  tests/tools/handles_command_test.cpp
  tests/ui/board_draw_test.cpp
  tests/ui/board_golden_test.cpp
  tests/ui/board_state_test.cpp
  tests/ui/curve_editor_test.cpp
  tests/ui/draw_kit_test.cpp
  tests/ui/gradient_editor_test.cpp
  tests/ui/look_thumbnails_test.cpp
  tests/ui/mix_editor_test.cpp
  tests/ui/strip_and_chips_test.cpp
  tools/handles_command.cpp
  tools/render_command.cpp
  tools/report_command.cpp
  ui/board_commands.cpp
  ui/board_icons.cpp
  ui/board_model.cpp
  ui/chip_rows.cpp
  ui/draw_kit.cpp
  ui/emitter_handles.cpp
  ui/gradient_editor.cpp
  ui/mix_editor.cpp
  ui/modifier_strip.cpp)

# Compiles TARGET's sources in batches of BATCH files.
function(ondravell_unity_build target batch)
  if(NOT ONDRAVELL_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    if(relative IN_LIST ONDRAVELL_UNITY_ALONE)
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The test programs' precompiled header: GoogleTest and the standard headers
# nearly every test reads. The first test program builds it and the others
# reuse it (they are compiled with the same flags and definitions).
set(ONDRAVELL_TEST_PCH_TARGET "")
function(ondravell_test_pch target)
  # GCC 12 warns of std::string copies out of bounds or overflowing inside <string> itself
  # once its inline code comes from the precompiled header (a false positive
  # that GCC 13 no longer gives). Every test program takes the same option,
  # as a reused precompiled header needs.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
  if(ONDRAVELL_TEST_PCH_TARGET STREQUAL "")
    target_precompile_headers(${target} PRIVATE
      <gtest/gtest.h> <algorithm> <cmath> <cstdint> <cstring> <functional> <map> <memory> <string> <vector>)
    set(ONDRAVELL_TEST_PCH_TARGET ${target} PARENT_SCOPE)
  else()
    target_precompile_headers(${target} REUSE_FROM ${ONDRAVELL_TEST_PCH_TARGET})
  endif()
endfunction()
