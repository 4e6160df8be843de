# AddressSanitizer with UndefinedBehaviorSanitizer (LeakSanitizer comes with ASan)
# for every target; any report ends the process with a failure.
add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)

