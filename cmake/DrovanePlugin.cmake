# Helpers that build the solver plug-in from the same sources: with the metering pass loaded into
# every compilation (libdrovane.so), without it (libdrovane_unmetered.so), and, for the tests and
# benchmarks, with the pass's reference placement, which charges every block at its entry
# (libdrovane_reference.so): it must meter exactly as libdrovane.so does.

set(DROVANE_PLUGIN_COMPILE_OPTIONS -fvisibility=hidden -fvisibility-inlines-hidden -fno-plt)
set(DROVANE_PLUGIN_INCLUDE_DIRS ${CMAKE_SOURCE_DIR})

set(DROVANE_PLUGIN_FLAVOURS metered unmetered)
if(DROVANE_BUILD_TESTS OR DROVANE_BUILD_BENCHMARKS)
  list(APPEND DROVANE_PLUGIN_FLAVOURS reference)
endif()

# drovane_plugin_sources(NAME source...): the sources of one directory of the plug-in. Makes one
# object library per flavour: NAME_metered, NAME_unmetered and NAME_reference.
function(drovane_plugin_sources name)
  foreach(flavour ${DROVANE_PLUGIN_FLAVOURS})
    add_library(${name}_${flavour} OBJECT ${ARGN})
    target_include_directories(${name}_${flavour} PRIVATE ${DROVANE_PLUGIN_INCLUDE_DIRS})
    target_compile_options(${name}_${flavour} PRIVATE ${DROVANE_PLUGIN_COMPILE_OPTIONS})
    target_compile_definitions(${name}_${flavour} PRIVATE
      DROVANE_SIGNATURE_SEED=${DROVANE_SIGNATURE_SEED}ULL)
    set_property(GLOBAL APPEND PROPERTY DROVANE_PLUGIN_OBJECTS_${flavour} ${name}_${flavour})
  endforeach()
  set(metered_flavours metered)
  if(reference IN_LIST DROVANE_PLUGIN_FLAVOURS)
    list(APPEND metered_flavours reference)
    # clang parses -mllvm before it loads pass plug-ins, so the pass's option needs the pass
    # loaded as a plug-in of clang itself first.
    target_compile_options(${name}_reference PRIVATE
      "SHELL:-Xclang -load -Xclang $<TARGET_FILE:DrovaneMeteringPass>"
      "SHELL:-mllvm -drovane-metering-placement=naive")
  endif()
  foreach(flavour ${metered_flavours})
    add_dependencies(${name}_${flavour} DrovaneMeteringPass)
    target_compile_options(${name}_${flavour} PRIVATE
      "-fpass-plugin=$<TARGET_FILE:DrovaneMeteringPass>")
    # A changed pass must re-meter every source.
    foreach(source ${ARGN})
      get_filename_component(abs ${source} ABSOLUTE)
      set_property(SOURCE ${abs} TARGET_DIRECTORY ${name}_${flavour} APPEND PROPERTY
        OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/metering/pass/DrovaneMeteringPass.so)
    endforeach()
  endforeach()
endfunction()

# drovane_link_plugins(): one shared object per flavour, each exporting exactly the names of the
# version script.
function(drovane_link_plugins)
  set(script ${CMAKE_SOURCE_DIR}/orvel-binary/src/exports.map)
  foreach(flavour ${DROVANE_PLUGIN_FLAVOURS})
    if(flavour STREQUAL "metered")
      set(lib drovane)
    else()
      set(lib drovane_${flavour})
    endif()
    get_property(objects GLOBAL PROPERTY DROVANE_PLUGIN_OBJECTS_${flavour})
    set(object_files "")
    foreach(o ${objects})
      list(APPEND object_files $<TARGET_OBJECTS:${o}>)
    endforeach()
    add_library(${lib} SHARED ${object_files})
    set_target_properties(${lib} PROPERTIES LINKER_LANGUAGE CXX)
    # The heap entry points come from the loading process, so undefined symbols are allowed;
    # everything else must resolve against libstdc++, libm and libc.
    target_link_options(${lib} PRIVATE
      "-Wl,--version-script=${script}" "-Wl,-z,now" "-Wl,--no-undefined-version")
    set_property(TARGET ${lib} APPEND PROPERTY LINK_DEPENDS ${script})
    target_link_libraries(${lib} PRIVATE m)
    set_target_properties(${lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    if(flavour STREQUAL "unmetered")
      # The same objects as a static library, for tests of plug-in internals; whatever links it
      # must also link a heap (liborvel_host_heap.so).
      add_library(drovane_internals STATIC ${object_files})
      target_include_directories(drovane_internals PUBLIC ${CMAKE_SOURCE_DIR})
      target_link_libraries(drovane_internals PUBLIC m)
    endif()
  endforeach()
endfunction()
