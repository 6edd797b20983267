import { mountPage } from "../common/mountPage";
import { HomePage } from "./HomePage";

mountPage(<HomePage />);
