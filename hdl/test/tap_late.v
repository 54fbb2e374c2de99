// Drives the trace tap with loads and multiplies whose write-back comes late, out of order, from
// one pc twice, with narrow stores, HI, LO and coprocessor 0 writes, and with the stop at the
// idle loop; run.sh compares the file it writes with the lines expected.
`timescale 1ns / 1ps

module tap_late;
  reg clk = 1'b0;
  always #5 clk = ~clk;
  reg rst = 1'b1, flush = 1'b0;
  reg retire = 0, retire_we = 0, retire_late = 0, retire_store = 0, late_we = 0;
  reg [4:0] retire_rd = 0, late_rd = 0;
  reg [31:0] retire_pc = 0, retire_value = 0, retire_addr = 0, retire_data = 0;
  reg [31:0] late_pc = 0, late_value = 0;
  reg [3:0] retire_be = 4'hf;
  reg retire_hi_we = 0, retire_lo_we = 0, retire_hilo_late = 0, retire_cp0_we = 0;
  reg late_hilo_we = 0;
  reg [4:0] retire_cp0_reg = 0;
  reg [31:0] retire_hi = 0, retire_lo = 0, retire_cp0_value = 0;
  reg [31:0] late_hilo_pc = 0, late_hi = 0, late_lo = 0;

  bp_trace_tap tap (
      .clk(clk),
      .rst(rst),
      .flush(flush),
      .retire(retire),
      .retire_pc(retire_pc),
      .retire_we(retire_we),
      .retire_late(retire_late),
      .retire_rd(retire_rd),
      .retire_value(retire_value),
      .retire_store(retire_store),
      .retire_addr(retire_addr),
      .retire_data(retire_data),
      .retire_be(retire_be),
      .retire_hi_we(retire_hi_we),
      .retire_hi(retire_hi),
      .retire_lo_we(retire_lo_we),
      .retire_lo(retire_lo),
      .retire_hilo_late(retire_hilo_late),
      .retire_cp0_we(retire_cp0_we),
      .retire_cp0_reg(retire_cp0_reg),
      .retire_cp0_value(retire_cp0_value),
      .late_we(late_we),
      .late_pc(late_pc),
      .late_rd(late_rd),
      .late_value(late_value),
      .late_hilo_we(late_hilo_we),
      .late_hilo_pc(late_hilo_pc),
      .late_hi(late_hi),
      .late_lo(late_lo)
  );

  // One cycle: what retires (kind 0 nothing, 1 register write, 2 late load, 3 store) and what
  // comes through the late port (late_on).
  task cycle(input [1:0] kind, input [31:0] pc, input [4:0] rd, input [31:0] v, input [31:0] where,
             input late_on, input [31:0] lpc, input [4:0] lrd, input [31:0] lv);
    begin
      @(negedge clk);
      retire = kind != 0;
      retire_pc = pc;
      retire_we = kind == 1;
      retire_late = kind == 2;
      retire_store = kind == 3;
      retire_rd = rd;
      retire_value = v;
      retire_addr = where;
      retire_data = v;
      late_we = late_on;
      late_pc = lpc;
      late_rd = lrd;
      late_value = lv;
      retire_be = 4'hf;
      retire_hi_we = 0;
      retire_lo_we = 0;
      retire_hilo_late = 0;
      retire_cp0_we = 0;
      late_hilo_we = 0;
    end
  endtask

  // The same with the HI/LO, coprocessor 0 and byte-enable signals set after it.
  task hilo(input hi_we, input lo_we, input late, input [31:0] hv, input [31:0] lv);
    begin
      retire_hi_we = hi_we;
      retire_lo_we = lo_we;
      retire_hilo_late = late;
      retire_hi = hv;
      retire_lo = lv;
    end
  endtask
  task late_hilo(input [31:0] pc, input [31:0] hv, input [31:0] lv);
    begin
      late_hilo_we = 1;
      late_hilo_pc = pc;
      late_hi = hv;
      late_lo = lv;
    end
  endtask

  initial begin
    repeat (2) @(posedge clk);
    @(negedge clk) rst = 0;
    cycle(2, 32'h100, 5, 0, 0, 0, 0, 0, 0);  // load r5, late
    cycle(1, 32'h104, 6, 6, 0, 0, 0, 0, 0);  // waits behind it
    cycle(2, 32'h108, 7, 0, 0, 0, 0, 0, 0);  // load r7, late
    cycle(0, 0, 0, 0, 0, 1, 32'h108, 7, 77);  // the younger load completes first
    cycle(3, 32'h10c, 0, 32'hdeadbeef, 32'h80000002, 0, 0, 0, 0);  // a store, word address
    cycle(2, 32'h200, 1, 0, 0, 1, 32'h100, 5, 55);  // r5 arrives, all up to 10c written
    cycle(2, 32'h200, 1, 0, 0, 0, 0, 0, 0);  // the same load again
    cycle(1, 32'h204, 0, 9, 0, 1, 32'h200, 1, 1);  // r0: no line; the older 200 takes 1
    cycle(1, 32'h208, 8, 8, 0, 1, 32'h200, 1, 2);
    cycle(0, 0, 0, 0, 0, 1, 32'h300, 3, 3);  // no load waits for it: a message
    cycle(3, 32'h400, 0, 32'h11223344, 32'h80000013, 0, 0, 0, 0);  // sb at byte 3: its lane
    retire_be = 4'b1000;
    cycle(1, 32'h404, 0, 0, 0, 0, 0, 0, 0);  // mult: hi, then lo
    hilo(1, 1, 0, 32'h1, 32'h2);
    cycle(1, 32'h408, 0, 0, 0, 0, 0, 0, 0);  // a multiply that finishes late
    hilo(0, 0, 1, 0, 0);
    cycle(1, 32'h40c, 0, 0, 0, 0, 0, 0, 0);  // mtlo: lo alone, after the late multiply's
    hilo(0, 1, 0, 0, 32'h5);
    cycle(1, 32'h410, 0, 0, 0, 0, 0, 0, 0);  // mtc0 of Status
    retire_cp0_we = 1;
    retire_cp0_reg = 12;
    retire_cp0_value = 32'h00400004;
    cycle(0, 0, 0, 0, 0, 0, 0, 0, 0);  // the late multiply's HI and LO; then one no one waits for
    late_hilo(32'h408, 32'h3, 32'h4);
    cycle(0, 0, 0, 0, 0, 0, 0, 0, 0);
    late_hilo(32'h500, 32'h6, 32'h7);
    cycle(1, 32'hbfc00100, 8, 1, 0, 0, 0, 0, 0);  // the idle loop: the trace ends
    cycle(1, 32'h20c, 9, 9, 0, 0, 0, 0, 0);
    cycle(0, 0, 0, 0, 0, 0, 0, 0, 0);
    @(negedge clk) flush = 1;
    repeat (2) @(posedge clk);
    $finish;
  end
endmodule
