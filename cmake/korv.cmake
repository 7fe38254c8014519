# Build helpers shared by every layer, test and tool.

function(korv_find_libraries)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
  pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET GLOBAL openal)
  pkg_check_modules(ENET REQUIRED IMPORTED_TARGET GLOBAL libenet)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libswscale libswresample libavutil)
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET GLOBAL freetype2)
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET GLOBAL imgui)
  # The window layer asks the X server whether a window manager runs.
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11)

  # Dear ImGui's SDL2 and SDL-renderer back ends ship as sources only.
  set(backends /usr/share/doc/libimgui-dev/examples/backends)
  add_library(korv_imgui_backends STATIC
    ${backends}/imgui_impl_sdl.cpp
    ${backends}/imgui_impl_sdlrenderer.cpp)
  target_include_directories(korv_imgui_backends PUBLIC /usr/include/imgui/backends)
  target_compile_options(korv_imgui_backends PRIVATE -w)
  target_link_libraries(korv_imgui_backends PUBLIC PkgConfig::IMGUI PkgConfig::SDL2)

  add_library(korv_thirdparty INTERFACE)
  target_link_libraries(korv_thirdparty INTERFACE
    korv_imgui_backends PkgConfig::SDL2 PkgConfig::OPENAL PkgConfig::ENET
    PkgConfig::FREETYPE PkgConfig::IMGUI PkgConfig::X11)
  # FFmpeg's headers only: the platform layer loads its libraries when a film
  # or a sound file is first opened (platform/fflib.cpp).
  target_include_directories(korv_thirdparty SYSTEM INTERFACE ${FFMPEG_INCLUDE_DIRS})
  target_compile_options(korv_thirdparty INTERFACE ${FFMPEG_CFLAGS_OTHER})
  target_link_libraries(korv_thirdparty INTERFACE ${CMAKE_DL_LIBS})
endfunction()

# korv_layer(target folder DEPS ...): a static library of every .cpp under the
# folder, except the program entry main.cpp. Headers are included from the
# project root ("core/pool.h", "Graph/Drivers/...").
function(korv_layer target dir)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  list(FILTER sources EXCLUDE REGEX "/${dir}/main\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${L_DEPS})
    if(KORV_FUZZ)
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()

# korv_program(name layer entry): an executable from its entry file, once it exists.
function(korv_program name layer entry)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${entry})
    add_executable(${name} ${CMAKE_SOURCE_DIR}/${entry})
    target_link_libraries(${name} PRIVATE ${layer})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
endfunction()
