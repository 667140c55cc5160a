# The installation tree (`scripts/install.sh <folder>`: builds the target
# quonta-installation, then `cmake --install build --prefix <folder>`), laid
# out as the launcher expects it:
#
#   QuontaStudio                 the launcher, at the root
#   bin/                         the engine programs, the plug-in host, the
#                                Vamp host, the user interface's native
#                                libraries and dpi-guard
#   lib/vamp/onset-detector.so   where the Vamp host looks without VAMP_PATH
#   resources/                   the splash pictures
#   jre/                         a Java runtime, not installed by the build:
#                                scripts/link-jre.sh links one in
#
# Components: launcher, engine, vamp, ui-libraries. Programs in bin/ find the
# shared libraries beside them.

include_guard(GLOBAL)

set(_quonta_bin_programs
  QuontaAudioEngine-X64-AVX2 QuontaAudioEngine-X64-SSE41 QuontaPluginHost-X64-SSE41)
foreach(program IN LISTS _quonta_bin_programs)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT engine)
  endif()
endforeach()
foreach(library dpi-guard dpi-guard-32)
  if(TARGET ${library})
    install(TARGETS ${library} LIBRARY DESTINATION bin COMPONENT engine)
  endif()
endforeach()

if(TARGET QuontaVampHost)
  install(TARGETS QuontaVampHost RUNTIME DESTINATION bin COMPONENT vamp)
endif()
if(TARGET onset-detector)
  install(TARGETS onset-detector LIBRARY DESTINATION lib/vamp COMPONENT vamp)
endif()

foreach(library sound-native window-system vector-graphics host-platform font-loader bitmap-ops)
  if(TARGET ${library})
    install(TARGETS ${library} LIBRARY DESTINATION bin COMPONENT ui-libraries)
  endif()
endforeach()

if(TARGET QuontaStudio)
  install(TARGETS QuontaStudio RUNTIME DESTINATION . COMPONENT launcher)
  install(FILES ${QUONTA_SPLASH_PICTURE} DESTINATION resources COMPONENT launcher)
endif()

# What the installation holds, built as one target (scripts/install.sh
# builds it, then installs).
set(_quonta_installed_targets ${_quonta_bin_programs} dpi-guard dpi-guard-32 QuontaVampHost onset-detector
    sound-native window-system vector-graphics host-platform font-loader bitmap-ops QuontaStudio)
set(_quonta_present_targets)
foreach(target IN LISTS _quonta_installed_targets)
  if(TARGET ${target})
    list(APPEND _quonta_present_targets ${target})
  endif()
endforeach()
add_custom_target(quonta-installation)
if(_quonta_present_targets)
  add_dependencies(quonta-installation ${_quonta_present_targets})
endif()

# The whole installation, made in a temporary folder and checked there.
set(_quonta_installation_complete TRUE)
foreach(target IN LISTS _quonta_installed_targets)
  if(NOT TARGET ${target})
    set(_quonta_installation_complete FALSE)
  endif()
endforeach()
if(_quonta_installation_complete)
  add_test(NAME install.layout
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-installation.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(install.layout PROPERTIES LABELS install)
endif()
