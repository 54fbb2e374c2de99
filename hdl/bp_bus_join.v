// Joins a core's instruction and data ports onto the board's one port: a data transfer goes
// first, a fetch waits for a cycle in which the data side asks for nothing.
//
// Both sides keep the board's rules: a request stays up until its ack (it may change before),
// and no request depends on its ack in the same cycle. The instruction side only reads.
`timescale 1ns / 1ps

module bp_bus_join (
    // instruction side
    input i_req,
    input [31:0] i_addr,
    output i_ack,
    output [31:0] i_rdata,
    // data side
    input d_req,
    input d_we,
    input [3:0] d_be,
    input [31:0] d_addr,
    input [31:0] d_wdata,
    output d_ack,
    output [31:0] d_rdata,
    // to the board
    output req,
    output we,
    output [3:0] be,
    output [31:0] addr,
    output [31:0] wdata,
    input ack,
    input [31:0] rdata
);
  assign req = d_req || i_req;
  assign we = d_req && d_we;
  assign be = d_req ? d_be : 4'b1111;
  assign addr = d_req ? d_addr : i_addr;
  assign wdata = d_wdata;
  assign d_ack = d_req && ack;
  assign i_ack = !d_req && i_req && ack;
  assign d_rdata = rdata;
  assign i_rdata = rdata;
endmodule
