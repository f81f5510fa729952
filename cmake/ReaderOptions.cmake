# Compiler settings shared by the project's own targets. Link `reader_options`
# to get the warning set (as errors) and, when enabled, the sanitizers.
add_library(reader_options INTERFACE)
target_compile_options(reader_options INTERFACE -Wall -Wextra -Wpedantic -Werror)

if(READER_SANITIZE)
  set(_reader_san -fsanitize=address,undefined -fno-sanitize-recover=undefined
                  -fno-omit-frame-pointer)
  # Applied to every target, third-party test code included, so the runtime sees
  # one consistent program.
  add_compile_options(${_reader_san})
  add_link_options(-fsanitize=address,undefined)
endif()
