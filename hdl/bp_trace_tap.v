// Trace tap: writes the lines of `bootprobe run --trace` from a core's retire signals, in program
// order, also when a load's register write comes after younger instructions have retired.
//
// Lines (lower-case hex): "pppppppp rN vvvvvvvv" for a write to r1..r31, "pppppppp m aaaaaaaa
// vvvvvvvv" for a store. The trace ends where the reference core stops: before the instruction
// at the idle loop test_finish (IDLE_PC) or at the exception loop (EXCEPTION_PC).
//
// A load whose value arrives late retires with retire_late (and not retire_we); its line waits,
// and so do the lines of everything that retires after it, until the late port names the load
// by its pc and register with the value. Any number of such loads may be outstanding, up to
// DEPTH lines waiting in all; they may complete in any order.
//
// Built with BP_COSIM (sim.sh --cosim, Verilator only), each line, as it is written, is checked
// against the reference core running the ELF image named by +cosim=FILE (hdl/cosim/); the first
// divergence prints its report and ends the simulation, the end of the run prints "traces
// agree: N events". sim_main.cpp then exits 4 on a divergence, 5 when no image could be opened.
`timescale 1ns / 1ps

module bp_trace_tap #(
    parameter [31:0] IDLE_PC = 32'hBFC00100,
    parameter [31:0] EXCEPTION_PC = 32'hBFC00380,
    parameter DEPTH = 16,
    parameter FILE = ""  // the trace file (+trace=FILE); none, no trace
) (
    input clk,
    input rst,
    input flush,  // the run is over: the file is flushed once
    // An instruction that leaves the core without a trap; at most one a cycle.
    input retire,
    input [31:0] retire_pc,
    input retire_we,  // it writes retire_value to register retire_rd
    input retire_late,  // a load that writes register retire_rd later, through the late port
    input [4:0] retire_rd,
    input [31:0] retire_value,
    input retire_store,  // it stores the word retire_data at the word address retire_addr
    input [31:0] retire_addr,
    input [31:0] retire_data,
    // The late write-back of a load that retired with retire_late.
    input late_we,
    input [31:0] late_pc,
    input [4:0] late_rd,
    input [31:0] late_value
);
  reg [31:0] q_pc[0:DEPTH-1];
  reg [31:0] q_where[0:DEPTH-1];  // register number or store address
  reg [31:0] q_value[0:DEPTH-1];
  reg q_store[0:DEPTH-1];
  reg q_ready[0:DEPTH-1];
  integer head, count, fd, k, at;
  reg stopped, flushed, found;
  reg [8*256-1:0] file_name;
`ifdef BP_COSIM
  `include "bootprobe_cosim.svh"
  string cosim_image;
  reg [31:0] cosim_switch;
  integer cosim_status;
  initial begin
    cosim_status = -1;
    if (!$value$plusargs("switch=%h", cosim_switch)) cosim_switch = 32'd1;
    if (!$value$plusargs("cosim=%s", cosim_image)) begin
      $display("trace tap: no +cosim=IMAGE.elf for the lock-step check");
      $finish;
    end else begin
      cosim_status = bp_dpi_open(cosim_image, cosim_switch);
      if (cosim_status != 0) $finish;
    end
  end

  // One line checked; the first divergence ends the run with the trace so far on file.
  task check(input store, input [31:0] pc, input [31:0] where, input [31:0] value);
    begin
      if (cosim_status == 0) begin
        if (store) cosim_status = bp_dpi_store(pc, where, value);
        else cosim_status = bp_dpi_write(pc, where, value);
        if (cosim_status != 0) begin
          if (fd != 0) $fflush(fd);
          $finish;
        end
      end
    end
  endtask
`endif

  initial begin
    fd = 0;
    if (!$value$plusargs("trace=%s", file_name)) $sformat(file_name, "%0s", FILE);
    if (file_name != 0) begin
      fd = $fopen(file_name, "w");
      if (fd == 0) $display("trace tap: cannot write %0s", file_name);
    end
  end

  task push(input [31:0] pc, input store, input [31:0] where, input [31:0] value, input ready);
    begin
      if (count == DEPTH) begin
        $display("trace tap: more than %0d lines wait for late write-backs; pc %h dropped", DEPTH,
                 pc);
      end else begin
        at = (head + count) % DEPTH;
        q_pc[at] = pc;
        q_store[at] = store;
        q_where[at] = where;
        q_value[at] = value;
        q_ready[at] = ready;
        count = count + 1;
      end
    end
  endtask

  // The oldest waiting load of that pc and register takes the value.
  task complete(input [31:0] pc, input [4:0] rd, input [31:0] value);
    begin
      found = 0;
      for (k = 0; k < DEPTH; k = k + 1) begin
        at = (head + k) % DEPTH;
        if (!found && k < count && !q_ready[at] && q_pc[at] == pc && q_where[at] == {27'd0, rd})
        begin
          q_value[at] = value;
          q_ready[at] = 1;
          found = 1;
        end
      end
      if (!found && !stopped)
        $display("trace tap: late write-back of r%0d for pc %h, which no waiting load has", rd,
                 pc);
    end
  endtask

  task write_ready;
    begin
      while (count != 0 && q_ready[head]) begin
        if (fd != 0) begin
          if (q_store[head]) $fwrite(fd, "%h m %h %h\n", q_pc[head], q_where[head], q_value[head]);
          else $fwrite(fd, "%h r%0d %h\n", q_pc[head], q_where[head], q_value[head]);
        end
`ifdef BP_COSIM
        check(q_store[head], q_pc[head], q_where[head], q_value[head]);
`endif
        head  = (head + 1) % DEPTH;
        count = count - 1;
      end
    end
  endtask

  always @(posedge clk) begin
    if (rst) begin
      head = 0;
      count = 0;
      stopped = 0;
      flushed = 0;
    end else begin
      if (retire && !stopped) begin
        if (retire_pc == IDLE_PC || retire_pc == EXCEPTION_PC) stopped = 1;
        else if (retire_store) push(retire_pc, 1, {retire_addr[31:2], 2'b00}, retire_data, 1);
        else if ((retire_we || retire_late) && retire_rd != 0)
          push(retire_pc, 0, {27'd0, retire_rd}, retire_value, !retire_late);
      end
      if (late_we && late_rd != 0) complete(late_pc, late_rd, late_value);
      write_ready;
      if (flush && !flushed && fd != 0) $fflush(fd);
`ifdef BP_COSIM
      if (flush && !flushed && cosim_status == 0) cosim_status = bp_dpi_finish();
`endif
      if (flush) flushed = 1;
    end
  end
endmodule
