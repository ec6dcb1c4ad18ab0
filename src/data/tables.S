/* The energy-dependent tables, each file included whole, 64-byte aligned, read-only and read in
   place (src/data/tables.cpp). The files are unpacked into the build tree from data/ and found on
   the assembler's include path. */

#define TABLE(symbol, file)               \
  .globl symbol;                          \
  .hidden symbol;                         \
  .type symbol, @object;                  \
  .balign 64;                             \
symbol:                                   \
  .incbin file;                           \
  .size symbol, . - symbol

  .section .rodata.tessaro_tables, "a"
  TABLE(tessaro_table_neutron_removal, "neutron_removal.bin")
  TABLE(tessaro_table_photon_xs, "photon_xs.bin")
  TABLE(tessaro_table_dose_neutron, "dose_neutron.bin")
  TABLE(tessaro_table_dose_photon, "dose_photon.bin")
  TABLE(tessaro_table_secondary_gamma, "secondary_gamma.bin")
  TABLE(tessaro_table_removal_diffusion, "removal_diffusion.bin")

  .section .note.GNU-stack, "", @progbits
