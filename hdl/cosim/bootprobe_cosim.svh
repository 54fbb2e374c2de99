// The DPI-C functions of the lock-step co-simulation (bootprobe_dpi.cpp over
// include/bootprobe/cosim.h), to `include inside the module that calls them. Each check returns 0
// while the core agrees with the reference core, 1 from the first divergence on (whose report is
// printed once, as `bootprobe compare --image` prints it), -1 when no image is open.
import "DPI-C" function int bp_dpi_open(input string image, input int unsigned fast_switch);
// A retired instruction that wrote register rd (1..31; 0 checks nothing) with value.
import "DPI-C" function int bp_dpi_write(input int unsigned pc, input int unsigned rd,
                                         input int unsigned value);
// A retired sw: word address and data.
import "DPI-C" function int bp_dpi_store(input int unsigned pc, input int unsigned addr,
                                         input int unsigned data);
// A retired store of any width: word address, the data on its byte lanes, the byte enables (bit k
// for the byte at addr + k; 4'hf is a whole word).
import "DPI-C" function int bp_dpi_store_bytes(input int unsigned pc, input int unsigned addr,
                                               input int unsigned data,
                                               input int unsigned byte_enables);
// A retired write of HI (which 0) or LO (which 1): mult, multu, div, divu give HI, then LO.
import "DPI-C" function int bp_dpi_hilo(input int unsigned pc, input int unsigned which,
                                        input int unsigned value);
// A retired mtc0 or rfe: coprocessor 0 register number, as mfc0 reads it afterwards.
import "DPI-C" function int bp_dpi_cp0(input int unsigned pc, input int unsigned number,
                                       input int unsigned value);
// The core's run is over: prints the report ("traces agree: N events" when it agrees).
import "DPI-C" function int bp_dpi_finish();
import "DPI-C" function void bp_dpi_close();
