// Trace tap: writes the lines of `bootprobe run --trace` from a core's retire signals, in program
// order, also when a load's register write or a multiply's HI and LO come after younger
// instructions have retired.
//
// Lines (lower-case hex): "pppppppp rN vvvvvvvv" for a write to r1..r31; "pppppppp m aaaaaaaa
// vvvvvvvv" for a store of four bytes and "pppppppp m aaaaaaaa vvvvvvvv e" for a narrower one
// (the data on its lanes, zero in the others, and the byte enables); "pppppppp hi vvvvvvvv" and
// "pppppppp lo vvvvvvvv" (a multiply or divide gives hi, then lo); "pppppppp c0rN vvvvvvvv" for
// mtc0 and rfe. The trace ends where the reference core stops: before the instruction at the
// idle loop test_finish (IDLE_PC) or at the exception loop (EXCEPTION_PC).
//
// A load whose value arrives late retires with retire_late (and not retire_we); its line waits,
// and so do the lines of everything that retires after it, until the late port names the load
// by its pc and register with the value. A multiply or divide whose result comes late retires
// with retire_hilo_late; its hi and lo lines wait the same way until late_hilo_we names its pc
// with both values. Any number of either may be outstanding, up to DEPTH lines waiting in all;
// they may complete in any order.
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
    input retire_store,  // it stores retire_data at the word of retire_addr
    input [31:0] retire_addr,
    input [31:0] retire_data,  // on its byte lanes
    input [3:0] retire_be,  // the bytes stored: bit k for the byte at the word address + k
    input retire_hi_we,  // it writes retire_hi to HI (mult, multu, div, divu, mthi)
    input [31:0] retire_hi,
    input retire_lo_we,  // it writes retire_lo to LO (mult, multu, div, divu, mtlo)
    input [31:0] retire_lo,
    input retire_hilo_late,  // a multiply or divide whose HI and LO come through the late port
    input retire_cp0_we,  // mtc0 or rfe: coprocessor 0 register retire_cp0_reg, as mfc0
    input [4:0] retire_cp0_reg,  // reads it afterwards, is retire_cp0_value
    input [31:0] retire_cp0_value,
    // The late write-back of a load that retired with retire_late.
    input late_we,
    input [31:0] late_pc,
    input [4:0] late_rd,
    input [31:0] late_value,
    // The late HI and LO of a multiply or divide that retired with retire_hilo_late.
    input late_hilo_we,
    input [31:0] late_hilo_pc,
    input [31:0] late_hi,
    input [31:0] late_lo
);
  // What a line is.
  localparam [2:0] REG = 3'd0, STORE = 3'd1, HI = 3'd2, LO = 3'd3, CP0 = 3'd4;

  reg [31:0] q_pc[0:DEPTH-1];
  reg [31:0] q_where[0:DEPTH-1];  // register number or store address
  reg [31:0] q_value[0:DEPTH-1];
  reg [2:0] q_kind[0:DEPTH-1];
  reg [3:0] q_be[0:DEPTH-1];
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
  task check(input [2:0] kind, input [31:0] pc, input [31:0] where, input [31:0] value,
             input [3:0] be);
    begin
      if (cosim_status == 0) begin
        case (kind)
          STORE: cosim_status = bp_dpi_store_bytes(pc, where, value, {28'd0, be});
          HI: cosim_status = bp_dpi_hilo(pc, 0, value);
          LO: cosim_status = bp_dpi_hilo(pc, 1, value);
          CP0: cosim_status = bp_dpi_cp0(pc, where, value);
          default: cosim_status = bp_dpi_write(pc, where, value);
        endcase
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

  task push(input [31:0] pc, input [2:0] kind, input [31:0] where, input [31:0] value,
            input [3:0] be, input ready);
    begin
      if (count == DEPTH) begin
        $display("trace tap: more than %0d lines wait for late write-backs; pc %h dropped", DEPTH,
                 pc);
      end else begin
        at = (head + count) % DEPTH;
        q_pc[at] = pc;
        q_kind[at] = kind;
        q_where[at] = where;
        q_value[at] = value;
        q_be[at] = be;
        q_ready[at] = ready;
        count = count + 1;
      end
    end
  endtask

  // The oldest waiting line of that pc and kind (and register, for a load) takes the value.
  task complete(input [31:0] pc, input [2:0] kind, input [4:0] rd, input [31:0] value);
    begin
      found = 0;
      for (k = 0; k < DEPTH; k = k + 1) begin
        at = (head + k) % DEPTH;
        if (!found && k < count && !q_ready[at] && q_pc[at] == pc && q_kind[at] == kind &&
            (kind != REG || q_where[at] == {27'd0, rd})) begin
          q_value[at] = value;
          q_ready[at] = 1;
          found = 1;
        end
      end
      if (!found && !stopped) begin
        if (kind == REG)
          $display("trace tap: late write-back of r%0d for pc %h, which no waiting load has", rd,
                   pc);
        else if (kind == HI)
          $display("trace tap: late HI and LO for pc %h, which no waiting multiply or divide has",
                   pc);
      end
    end
  endtask

  task write_ready;
    begin
      while (count != 0 && q_ready[head]) begin
        if (fd != 0) begin
          case (q_kind[head])
            STORE:
            if (q_be[head] == 4'hf) $fwrite(fd, "%h m %h %h\n", q_pc[head], q_where[head],
                                             q_value[head]);
            else
              $fwrite(fd, "%h m %h %h %h\n", q_pc[head], q_where[head], q_value[head], q_be[head]);
            HI: $fwrite(fd, "%h hi %h\n", q_pc[head], q_value[head]);
            LO: $fwrite(fd, "%h lo %h\n", q_pc[head], q_value[head]);
            CP0: $fwrite(fd, "%h c0r%0d %h\n", q_pc[head], q_where[head], q_value[head]);
            default: $fwrite(fd, "%h r%0d %h\n", q_pc[head], q_where[head], q_value[head]);
          endcase
        end
`ifdef BP_COSIM
        check(q_kind[head], q_pc[head], q_where[head], q_value[head], q_be[head]);
`endif
        head  = (head + 1) % DEPTH;
        count = count - 1;
      end
    end
  endtask

  // The store data with the lanes outside the enables zero, as the golden trace has it.
  function [31:0] lanes(input [31:0] data, input [3:0] be);
    lanes = data & {{8{be[3]}}, {8{be[2]}}, {8{be[1]}}, {8{be[0]}}};
  endfunction

  always @(posedge clk) begin
    if (rst) begin
      head = 0;
      count = 0;
      stopped = 0;
      flushed = 0;
    end else begin
      if (retire && !stopped) begin
        if (retire_pc == IDLE_PC || retire_pc == EXCEPTION_PC) stopped = 1;
        else begin
          if (retire_store)
            push(retire_pc, STORE, {retire_addr[31:2], 2'b00}, lanes(retire_data, retire_be),
                 retire_be, 1);
          if ((retire_we || retire_late) && retire_rd != 0)
            push(retire_pc, REG, {27'd0, retire_rd}, retire_value, 4'hf, !retire_late);
          if (retire_hilo_late) begin
            push(retire_pc, HI, 0, 0, 4'hf, 0);
            push(retire_pc, LO, 0, 0, 4'hf, 0);
          end else begin
            if (retire_hi_we) push(retire_pc, HI, 0, retire_hi, 4'hf, 1);
            if (retire_lo_we) push(retire_pc, LO, 0, retire_lo, 4'hf, 1);
          end
          if (retire_cp0_we)
            push(retire_pc, CP0, {27'd0, retire_cp0_reg}, retire_cp0_value, 4'hf, 1);
        end
      end
      if (late_we && late_rd != 0) complete(late_pc, REG, late_rd, late_value);
      if (late_hilo_we) begin
        complete(late_hilo_pc, HI, 0, late_hi);
        if (found) complete(late_hilo_pc, LO, 0, late_lo);
      end
      write_ready;
      if (flush && !flushed && fd != 0) $fflush(fd);
`ifdef BP_COSIM
      if (flush && !flushed && cosim_status == 0) cosim_status = bp_dpi_finish();
`endif
      if (flush) flushed = 1;
    end
  end
endmodule
