# Compiler settings shared by the project's own targets. Link `reader_options`
# to get the warning set and, when enabled, the sanitizers.
#
# Warnings are errors only with READER_WERROR (./dev and CI turn it on): a
# distribution building with another compiler release must not fail on a
# warning that release adds.
add_library(reader_options INTERFACE)
target_compile_options(reader_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(READER_WERROR)
  target_compile_options(reader_options INTERFACE -Werror)
endif()

if(READER_SANITIZE)
  set(_reader_san -fsanitize=address,undefined -fno-sanitize-recover=undefined
                  -fno-omit-frame-pointer)
  # Applied to every target, third-party test code included, so the runtime sees
  # one consistent program.
  add_compile_options(${_reader_san})
  add_link_options(-fsanitize=address,undefined)
endif()
