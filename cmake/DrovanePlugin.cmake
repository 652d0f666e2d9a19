# Helpers that build the solver plug-in twice from the same sources: once with the metering
# pass loaded into every compilation (libdrovane.so) and once without (libdrovane_unmetered.so).

set(DROVANE_PLUGIN_COMPILE_OPTIONS -fvisibility=hidden -fvisibility-inlines-hidden -fno-plt)
set(DROVANE_PLUGIN_INCLUDE_DIRS ${CMAKE_SOURCE_DIR})

# drovane_plugin_sources(NAME source...): the sources of one directory of the plug-in. Makes
# two object libraries, NAME_metered and NAME_unmetered.
function(drovane_plugin_sources name)
  foreach(flavour metered unmetered)
    add_library(${name}_${flavour} OBJECT ${ARGN})
    target_include_directories(${name}_${flavour} PRIVATE ${DROVANE_PLUGIN_INCLUDE_DIRS})
    target_compile_options(${name}_${flavour} PRIVATE ${DROVANE_PLUGIN_COMPILE_OPTIONS})
    target_compile_definitions(${name}_${flavour} PRIVATE
      DROVANE_SIGNATURE_SEED=${DROVANE_SIGNATURE_SEED}ULL)
    set_property(GLOBAL APPEND PROPERTY DROVANE_PLUGIN_OBJECTS_${flavour} ${name}_${flavour})
  endforeach()
  if(TARGET DrovaneMeteringPass)
    add_dependencies(${name}_metered DrovaneMeteringPass)
    target_compile_options(${name}_metered PRIVATE
      "-fpass-plugin=$<TARGET_FILE:DrovaneMeteringPass>")
    # A changed pass must re-meter every source.
    foreach(source ${ARGN})
      get_filename_component(abs ${source} ABSOLUTE)
      set_property(SOURCE ${abs} TARGET_DIRECTORY ${name}_metered APPEND PROPERTY
        OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/metering/pass/DrovaneMeteringPass.so)
    endforeach()
  endif()
endfunction()

# drovane_link_plugins(): the two shared objects, exporting exactly the names of the
# version script.
function(drovane_link_plugins)
  set(script ${CMAKE_SOURCE_DIR}/orvel-binary/src/exports.map)
  foreach(flavour metered unmetered)
    if(flavour STREQUAL "metered")
      set(lib drovane)
    else()
      set(lib drovane_unmetered)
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
