# ThreadSanitizer for every target; any report ends the process with a failure.
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
add_link_options(-fsanitize=thread)
