// Drives the trace tap with loads whose write-back comes late, out of order, from one pc twice,
// and with the stop at the idle loop; run.sh compares the file it writes with the lines expected.
`timescale 1ns / 1ps

module tap_late;
  reg clk = 1'b0;
  always #5 clk = ~clk;
  reg rst = 1'b1, flush = 1'b0;
  reg retire = 0, retire_we = 0, retire_late = 0, retire_store = 0, late_we = 0;
  reg [4:0] retire_rd = 0, late_rd = 0;
  reg [31:0] retire_pc = 0, retire_value = 0, retire_addr = 0, retire_data = 0;
  reg [31:0] late_pc = 0, late_value = 0;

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
      .late_we(late_we),
      .late_pc(late_pc),
      .late_rd(late_rd),
      .late_value(late_value)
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
    cycle(1, 32'hbfc00100, 8, 1, 0, 0, 0, 0, 0);  // the idle loop: the trace ends
    cycle(1, 32'h20c, 9, 9, 0, 0, 0, 0, 0);
    cycle(0, 0, 0, 0, 0, 0, 0, 0, 0);
    @(negedge clk) flush = 1;
    repeat (2) @(posedge clk);
    $finish;
  end
endmodule
