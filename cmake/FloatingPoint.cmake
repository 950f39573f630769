# An export must be the same bytes whatever processor rendered it. x86-64's
# baseline has no fused multiply-add; where there is one (arm64), GCC fuses
# a * b + c into an instruction that rounds once instead of twice, which
# changes samples (a gain applied while adding, the 24-bit rounding of the
# writers). Contraction stays off there, for JUCE too.
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
    add_compile_options(-ffp-contract=off)
endif()
