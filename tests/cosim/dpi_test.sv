// Feeds a trace through the DPI-C functions of the lock-step co-simulation, line by line as a
// tap at a core's write-back stage would call them, and finishes with the checker's answer:
// $finish when the trace agrees with the reference core, $fatal when not.
//   +image=IMAGE.elf +trace=FILE
module dpi_test;
  `include "bootprobe_cosim.svh"
  string image, trace, line;
  int fd, status, fields;
  int unsigned pc, where, value;
  initial begin
    if (!$value$plusargs("image=%s", image) || !$value$plusargs("trace=%s", trace))
      $fatal(1, "usage: +image=IMAGE.elf +trace=FILE");
    if (bp_dpi_open(image, 1) != 0) $fatal(1, "no image");
    fd = $fopen(trace, "r");
    if (fd == 0) $fatal(1, "cannot read %s", trace);
    status = 0;
    while (status == 0 && $fgets(line, fd) > 0) begin
      fields = $sscanf(line, "%h m %h %h", pc, where, value);
      if (fields == 3) status = bp_dpi_store(pc, where, value);
      else if ($sscanf(line, "%h r%d %h", pc, where, value) == 3)
        status = bp_dpi_write(pc, where, value);
    end
    $fclose(fd);
    if (status == 0) status = bp_dpi_finish();
    bp_dpi_close();
    if (status != 0) $fatal(1, "the core diverged from the reference core");
    $finish;
  end
endmodule
